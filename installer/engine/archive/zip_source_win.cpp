// The Win32 file sources of the ZIP reader: a whole file (CreateFileW through
// long_path, FILE_FLAG_SEQUENTIAL_SCAN for read-ahead) or a span of a file
// that is already open (a duplicate of its handle).
//
// Every read names its offset (NtReadFile with a byte offset), so readers on
// several threads may share one open file. Not ReadFile with an OVERLAPPED:
// on Wine that costs a request to its server for every block (a completion
// record), on top of the read itself.
#include "installer/engine/archive/zip_reader.h"
#include "installer/engine/archive/zip_source_win.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <string>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"

extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                     PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                     PULONG key);

namespace kes {

namespace {

constexpr NTSTATUS END_OF_FILE = static_cast<NTSTATUS>(0xC0000011L);

class Win32FileSource : public ByteSource {
public:
    explicit Win32FileSource(std::string_view path) : what_(path) {
        file_.reset(::CreateFileW(win::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                  nullptr));
        if (!file_) win::throw_last_error("CreateFileW", what_);
        size_ = file_size();
    }

    // The same open file, not whatever its path names now: a duplicate shares
    // the file object. (ReOpenFile would give a file object of its own, but
    // Wine implements it by opening the path again.)
    Win32FileSource(HANDLE file, std::uint64_t base, std::uint64_t size, std::string_view what)
        : what_(what), base_(base), size_(size) {
        HANDLE dup = nullptr;
        const HANDLE self = ::GetCurrentProcess();
        if (!::DuplicateHandle(self, file, self, &dup, 0, FALSE, DUPLICATE_SAME_ACCESS))
            win::throw_last_error("DuplicateHandle", what_);
        file_.reset(dup);
        const std::uint64_t whole = file_size();
        if (base > whole || size > whole - base)
            throw ZipError("damaged ZIP archive: it does not lie within its file");
    }

    std::uint64_t size() const override { return size_; }

    void read_at(std::uint64_t offset, void* buf, std::size_t n) override {
        if (offset > size_ || n > size_ - offset)
            throw ZipError("damaged ZIP archive: read beyond the end of the archive");
        auto* p = static_cast<unsigned char*>(buf);
        std::uint64_t at = base_ + offset;
        while (n > 0) {
            const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 30));
            IO_STATUS_BLOCK io{};
            LARGE_INTEGER where;
            where.QuadPart = static_cast<LONGLONG>(at);
            const NTSTATUS st = NtReadFile(file_.get(), nullptr, nullptr, nullptr, &io, p, chunk, &where, nullptr);
            if (st == END_OF_FILE || (st >= 0 && io.Information == 0))
                throw ZipError("damaged ZIP archive: the archive file ended early");
            if (st < 0) throw win::OsError(::RtlNtStatusToDosError(st), "NtReadFile", what_);
            p += io.Information;
            n -= io.Information;
            at += io.Information;
        }
    }

private:
    std::uint64_t file_size() const {
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(file_.get(), &size)) win::throw_last_error("GetFileSizeEx", what_);
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    std::string what_;
    win::unique_file file_;
    std::uint64_t base_ = 0;  // where the archive starts in the file
    std::uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> open_archive_file(std::string_view path) {
    return std::make_unique<Win32FileSource>(path);
}

std::unique_ptr<ByteSource> open_archive_span(HANDLE file, std::uint64_t offset, std::uint64_t size,
                                              std::string_view what) {
    return std::make_unique<Win32FileSource>(file, offset, size, what);
}

}  // namespace kes
