// The Win32 file source of the ZIP reader: CreateFileW through long_path,
// FILE_FLAG_SEQUENTIAL_SCAN for read-ahead, ReadFile from the file position.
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

    // Reads go on from the file position, which moves only when a read starts
    // elsewhere (the reader mostly reads on where it stopped). A read at an
    // offset given in an OVERLAPPED would cost Wine a request to its server
    // for every block (a completion record), on top of the read itself.
    void read_at(std::uint64_t offset, void* buf, std::size_t n) override {
        if (offset > size_ || n > size_ - offset)
            throw ZipError("damaged ZIP archive: read beyond the end of the archive");
        if (offset != pos_) {
            LARGE_INTEGER to;
            to.QuadPart = static_cast<LONGLONG>(offset);
            if (!::SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN))
                win::throw_last_error("SetFilePointerEx", path_);
            pos_ = offset;
        }
        auto* p = static_cast<unsigned char*>(buf);
        while (n > 0) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
            DWORD got = 0;
            if (!::ReadFile(file_.get(), p, chunk, &got, nullptr)) {
                pos_ = UNKNOWN_POSITION;
                win::throw_last_error("ReadFile", path_);
            }
            pos_ += got;
            if (got == 0) throw ZipError("damaged ZIP archive: the archive file ended early");
            p += got;
            n -= got;
        }
    }

private:
    std::string path_;
    win::unique_file file_;
    std::uint64_t size_ = 0;
    static constexpr std::uint64_t UNKNOWN_POSITION = ~std::uint64_t{0};
    std::uint64_t pos_ = 0;  // where the next ReadFile starts
};

}  // namespace

std::unique_ptr<ByteSource> open_archive_file(std::string_view path) {
    return std::make_unique<Win32FileSource>(path);
}

}  // namespace kes
