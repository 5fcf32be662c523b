// The Win32 file source of the ZIP reader: CreateFileW through long_path, reads
// at explicit offsets with ReadFile, FILE_FLAG_SEQUENTIAL_SCAN for read-ahead.
#include "installer/engine/zip_reader.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"

namespace kes {

namespace {

class Win32FileSource : public ByteSource {
public:
    explicit Win32FileSource(std::string_view path) : path_(path) {
        file_.reset(::CreateFileW(win::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                  nullptr));
        if (!file_) win::throw_last_error("CreateFileW", path_);
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(file_.get(), &size)) win::throw_last_error("GetFileSizeEx", path_);
        size_ = static_cast<std::uint64_t>(size.QuadPart);
    }

    std::uint64_t size() const override { return size_; }

    void read_at(std::uint64_t offset, void* buf, std::size_t n) override {
        if (offset > size_ || n > size_ - offset)
            throw ZipError("damaged ZIP archive: read beyond the end of the archive");
        auto* p = static_cast<unsigned char*>(buf);
        while (n > 0) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
            OVERLAPPED ov{};  // a synchronous handle: the offset comes from here
            ov.Offset = static_cast<DWORD>(offset);
            ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD got = 0;
            if (!::ReadFile(file_.get(), p, chunk, &got, &ov)) {
                const DWORD err = ::GetLastError();
                if (err != ERROR_HANDLE_EOF) throw win::OsError(err, "ReadFile", path_);
                got = 0;
            }
            if (got == 0) throw ZipError("damaged ZIP archive: the archive file ended early");
            p += got;
            n -= got;
            offset += got;
        }
    }

private:
    std::string path_;
    win::unique_file file_;
    std::uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> open_archive_file(std::string_view path) {
    return std::make_unique<Win32FileSource>(path);
}

}  // namespace kes
