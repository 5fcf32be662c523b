#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "installer/base/path_text.h"
#include "installer/base/random_name.h"
#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/sha256_win.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/foundation/overlay.h"
#include "installer/foundation/overlay_format.h"
#include "installer/foundation/overlay_win.h"
#include "installer/foundation/setup_error.h"

namespace kes {

namespace {

// A data folder is "<TEMP>\Kestrune-data-<random>". Its lock file stays open,
// without delete sharing, for as long as the owning process lives; a folder
// whose lock file can be deleted belongs to a process that is gone.
const std::string DATA_PREFIX = APP_ID + "-data-";
constexpr wchar_t LOCK_NAME[] = L".lock";

struct State {
    std::once_flag once;
    std::optional<std::string> dir;
    std::string error;
    win::unique_file lock;
    win::unique_file executable;  // held while a data file is read in place, or the image is a patch's base
    std::optional<FileInPlace> archive;
    std::uint64_t image_size = 0;  // the bytes before the data files, when the executable stays open for them
    std::vector<overlay::Entry> carried;  // every data file unpacked into `dir`, as the checked index lists it
    std::string unusable_temp;            // the temporary folder, when the data folder could not be made there
};

State& state() {
    static State* s = new State();  // never destroyed: used from an atexit handler
    return *s;
}

void read_exact(HANDLE h, std::uint64_t offset, void* buf, std::size_t n, const std::string& exe) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(h, buf, static_cast<DWORD>(n), &got, &ov)) win::throw_last_error("ReadFile", exe);
    if (got != n) throw std::runtime_error("overlay truncated: " + exe);
}

std::atomic<TreeRemover>& remover() {
    static std::atomic<TreeRemover> fn{nullptr};
    return fn;
}

void remove_tree(const std::string& dir) {
    if (TreeRemover fn = remover().load()) fn(dir);
}

void remove_own_dir() {
    State& s = state();
    if (!s.dir) return;
    s.lock.reset();
    remove_tree(*s.dir);
}

constexpr double STALE_WITHOUT_LOCK_SECONDS = 600.0;

// True when the folder last changed more than `seconds` ago (false when unknown):
// a folder being filled changes all the time.
bool older_than(const std::string& dir, double seconds) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(win::long_path(dir).c_str(), GetFileExInfoStandard, &d)) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    const unsigned long long changed = ticks(d.ftLastWriteTime), current = ticks(now);
    return current > changed && (current - changed) / 1e7 > seconds;
}

void unpack(State& s) {
    const std::string exe = win::module_path();
    win::unique_file h(CreateFileW(win::long_path(exe).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) win::throw_last_error("CreateFileW", exe);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) win::throw_last_error("GetFileSizeEx", exe);
    const std::uint64_t file_size = static_cast<std::uint64_t>(size.QuadPart);
    // The data ends where a signature begins, when the file carries one.
    std::string headers(static_cast<std::size_t>(std::min<std::uint64_t>(file_size, 4096)), '\0');
    read_exact(h.get(), 0, headers.data(), headers.size(), exe);
    const std::optional<std::uint64_t> end = overlay::data_end(headers, file_size);
    if (!end) throw std::runtime_error("executable headers or signature damaged: " + exe);
    if (*end < overlay::TRAILER_SIZE) return;
    std::string tail(overlay::TRAILER_SIZE, '\0');
    read_exact(h.get(), *end - overlay::TRAILER_SIZE, tail.data(), tail.size(), exe);
    auto trailer = overlay::parse_trailer(tail, *end);
    if (!trailer) return;  // carries no data files

    std::string index(static_cast<std::size_t>(trailer->index_size), '\0');
    if (!index.empty())
        read_exact(h.get(), trailer->overlay_start + trailer->index_offset, index.data(), index.size(), exe);
    if (win::sha256(index) != trailer->index_sha256) throw std::runtime_error("overlay index damaged: " + exe);
    auto entries = overlay::parse_index(index, *trailer);

    // A folder that cannot be made (or written) in the temporary folder is the
    // temporary folder's fault, not the package's.
    const std::string tmp = temp_dir();
    const std::string dir = join_path(tmp, DATA_PREFIX + random_name());
    if (!CreateDirectoryW(win::long_path(dir).c_str(), nullptr)) {
        s.unusable_temp = tmp;
        win::throw_last_error("CreateDirectoryW", dir);
    }
    s.dir = dir;
    std::atexit(remove_own_dir);
    s.lock.reset(CreateFileW((win::long_path(dir) + L"\\" + LOCK_NAME).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!s.lock) {
        s.unusable_temp = tmp;
        win::throw_last_error("CreateFileW", dir);
    }

    std::optional<FileInPlace> archive;
    bool image_needed = false;
    std::vector<char> buf(1 << 20);
    for (const auto& e : entries) {
        if (e.name == UNINSTALLER_PATCH) image_needed = true;
        const bool compressed = e.name == COMPRESSED_ARCHIVE_KEPT_IN_PLACE;
        if (compressed || e.name == ARCHIVE_KEPT_IN_PLACE) {
            if (archive) throw std::runtime_error("two package archives, the second " + e.name + ": " + exe);
            archive = FileInPlace{h.get(), trailer->overlay_start + e.offset, e.size, compressed};
            continue;
        }
        std::string rel = e.name;
        for (char& c : rel)
            if (c == '/') c = '\\';
        std::string target = join_path(dir, rel);
        win::create_dirs(parent_path(target));
        win::unique_file out(CreateFileW(win::long_path(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!out) win::throw_last_error("CreateFileW", target);
        // The bytes are checked as they are written; the data folder, with
        // whatever was written, goes when the process ends.
        const bool check = !checked_by_the_package(e.name);
        win::Sha256 digest;
        std::uint64_t done = 0;
        while (done < e.size) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), e.size - done));
            read_exact(h.get(), trailer->overlay_start + e.offset + done, buf.data(), n, exe);
            if (check) digest.update(buf.data(), n);
            win::write_all(out.get(), std::string_view(buf.data(), n), target);
            done += n;
        }
        if (check && digest.finish() != e.sha256) throw std::runtime_error("data file damaged: " + e.name);
        s.carried.push_back(e);
    }
    if (image_needed) s.image_size = trailer->overlay_start;
    if (archive) s.archive = archive;
    if (archive || image_needed) s.executable = std::move(h);
}

}  // namespace

std::optional<std::string> packaged_resource_dir() {
    State& s = state();
    std::call_once(s.once, [&] {
        try {
            unpack(s);
        } catch (const std::exception& e) {
            s.error = e.what();
            if (s.error.empty()) s.error = "overlay";
        }
    });
    if (!s.unusable_temp.empty()) throw TempFolderError(s.unusable_temp, "data files could not be unpacked: " + s.error);
    if (!s.error.empty()) throw std::runtime_error("data files could not be unpacked: " + s.error);
    return s.dir;
}

namespace {

// The data file that `path` names in this run's data folder: nullptr with
// `inside` false for a path outside it, nullptr with `inside` true for a name
// the executable does not carry.
const overlay::Entry* carried_entry(std::string_view path, bool& inside) {
    inside = false;
    std::optional<std::string> dir;
    try {
        dir = packaged_resource_dir();
    } catch (const std::exception&) {
        return nullptr;  // nobody was handed a data folder
    }
    if (!dir) return nullptr;
    const std::string folded = fold_case(path);  // also "/" -> "\"
    const std::string prefix = fold_case(*dir) + "\\";
    if (folded.size() <= prefix.size() || folded.compare(0, prefix.size(), prefix) != 0) return nullptr;
    inside = true;
    // Compared as the file system does. The index holds plain relative names
    // only, so a "." or ".." or an empty component names nothing it carries.
    const std::string rel = folded.substr(prefix.size());
    for (const overlay::Entry& e : state().carried)
        if (fold_case(e.name) == rel) return &e;
    return nullptr;
}

}  // namespace

DataFolderEntry data_folder_entry(std::string_view path) {
    bool inside = false;
    const overlay::Entry* e = carried_entry(path, inside);
    if (!inside) return DataFolderEntry::outside;
    return e ? DataFolderEntry::carried : DataFolderEntry::not_carried;
}

bool data_file_intact(std::string_view path, std::string_view bytes) {
    bool inside = false;
    const overlay::Entry* e = carried_entry(path, inside);
    if (!inside) return true;
    if (!e || bytes.size() != e->size) return false;
    win::Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.finish() == e->sha256;
}

bool data_file_exists(std::string_view path) {
    switch (data_folder_entry(path)) {
    case DataFolderEntry::carried:
        return true;
    case DataFolderEntry::not_carried:
        return false;
    case DataFolderEntry::outside:
        break;
    }
    return win::is_file(path);
}

std::string read_data_file(std::string_view path, std::uint64_t limit) {
    bool inside = false;
    const overlay::Entry* e = carried_entry(path, inside);
    if (!inside) return win::read_file(path, limit);
    std::string bytes;
    std::string why = "the executable carries no such file";
    if (e) {
        try {
            bytes = win::read_file(path, std::min<std::uint64_t>(limit, e->size));
            why = data_file_intact(path, bytes) ? "" : "its bytes are not those the executable carries";
        } catch (const std::exception& failure) {
            why = failure.what();
        }
    }
    if (why.empty()) return bytes;
    log("veri dosyası kullanılmadı, denetlenen dosya değil: " + std::string(path) + " (" + why + ")");
    throw package_damaged();
}

std::optional<FileInPlace> archive_in_place() {
    if (!packaged_resource_dir()) return std::nullopt;
    return state().archive;
}

std::optional<std::string> program_image(std::uint64_t limit) {
    if (!packaged_resource_dir()) return std::nullopt;
    State& s = state();
    if (!s.executable || s.image_size == 0 || s.image_size > limit) return std::nullopt;
    const std::string exe = win::module_path();  // named in a failure only
    std::string image(static_cast<std::size_t>(s.image_size), '\0');
    constexpr std::size_t BLOCK = 1 << 20;
    for (std::size_t done = 0; done < image.size(); done += BLOCK)
        read_exact(s.executable.get(), done, image.data() + done, std::min(BLOCK, image.size() - done), exe);
    if (!overlay::clear_signing_fields(image)) throw std::runtime_error("executable headers damaged: " + exe);
    return image;
}

void set_data_dir_remover(TreeRemover remove) { remover().store(remove); }

void remove_own_data_dir() { remove_own_dir(); }

void cleanup_stale_resource_dirs() {
    if (!remover().load()) return;  // nothing could be removed safely
    try {
        const std::string tmp = temp_dir();
        const std::optional<std::string> own = state().dir;
        for (const std::string& name : win::list_dir(tmp)) {
            if (name.rfind(DATA_PREFIX, 0) != 0) continue;
            std::string dir = join_path(tmp, name);
            if (own && same_text_ci(*own, dir)) continue;
            if (!win::is_real_dir(dir)) continue;
            std::wstring lock = win::long_path(dir) + L"\\" + LOCK_NAME;
            // A live owner holds the lock file open without delete sharing.
            if (GetFileAttributesW(lock.c_str()) != INVALID_FILE_ATTRIBUTES) {
                SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (!DeleteFileW(lock.c_str())) continue;
            } else if (!older_than(dir, STALE_WITHOUT_LOCK_SECONDS)) {
                // Another setup may have just made the folder and not yet its
                // lock file: a folder without one goes only when it is old.
                continue;
            }
            remove_tree(dir);
        }
    } catch (...) {
    }
}

}  // namespace kes
