#include "installer/engine/ops/delta.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/path_text.h"
#include "installer/base/sha256_win.h"
#include "installer/base/utf.h"
#include "installer/engine/archive/lzma_patch.h"
#include "installer/engine/archive/zip_names.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/ops/crash_point.h"
#include "installer/engine/ops/fileops.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"
#include "installer/i18n/i18n.h"

namespace kes {

namespace {

constexpr std::size_t BLOCK = 1 << 20;
// Hashing the unchanged files is the delta's main work: a few threads keep
// the disk busy (and the CPU, where the digest costs more than the read).
constexpr unsigned MAX_THREADS = 4;

std::string path_in(const std::string& folder, const std::string& member) {
    return join_path(folder, checked_member_path(member));  // judged when delta.json was read
}

std::string installed_version(const std::string& folder) {
    if (!win::is_real_dir(folder) || !looks_installed(folder)) return {};
    const std::optional<nlohmann::json> marker = read_marker(folder);
    if (!marker) return {};
    auto it = marker->find("version");
    return it != marker->end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// An installed file a delta takes, opened so that nobody can write to it
// while it is checked and used: what is checked is what is used.
struct BaseFile {
    win::unique_file handle;
    std::string path;
};

// How often a base file another program writes to (a scanner, a sync
// client) is tried before the run gives up, as the swap does with a file in use.
constexpr int OPEN_ATTEMPTS = 6;

// nullopt when the file is not there as a regular file of its size (a link,
// a folder, another size). A file another program keeps open for writing is
// tried again a few times, then the run ends as with any file in use
// (EXIT_RUNNING); any other failure to open it passes on.
std::optional<BaseFile> open_base(const std::string& folder, const std::string& name, std::uint64_t size) {
    BaseFile f{.handle = {}, .path = path_in(folder, name)};
    for (int attempt = 1;; ++attempt) {
        f.handle.reset(CreateFileW(win::long_path(f.path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                                   nullptr));
        if (f.handle) break;
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
        if ((err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) || attempt == OPEN_ATTEMPTS) {
            try {
                win::throw_last_error("CreateFileW", f.path);
            } catch (const win::OsError& e) {
                if (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) throw;
                throw SetupError(tr("Eski sürümün dosyaları değiştirilemedi. {name} ya da klasördeki bir dosya açık "
                                    "olabilir; kapatıp yeniden deneyin. ({detail})",
                                    {{"detail", failure_text(e)}}),
                                 EXIT_RUNNING, e);
            }
        }
        pause_between_tries();
    }
    // The attributes and the size only: GetFileInformationByHandle would also
    // ask for the volume's serial number and the file's name, which Wine
    // answers slowly (about 1.5 ms a file, seconds for an application's files).
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(f.handle.get(), FileAttributeTagInfo, &tag, sizeof tag))
        win::throw_last_error("GetFileInformationByHandleEx", f.path);
    LARGE_INTEGER actual{};
    if (!GetFileSizeEx(f.handle.get(), &actual)) win::throw_last_error("GetFileSizeEx", f.path);
    if (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT) ||
        static_cast<std::uint64_t>(actual.QuadPart) != size)
        return std::nullopt;
    return f;
}

// Back to the file's first byte (a handle opened just now is there already).
void rewind(const BaseFile& f) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(f.handle.get(), zero, nullptr, FILE_BEGIN)) win::throw_last_error("SetFilePointerEx", f.path);
}

// The file's SHA-256 (hex) from where its handle stands (its start); with
// `out`, each block read is also written there, so the copy is exactly the
// bytes hashed.
std::string hash_file(const BaseFile& f, std::uint64_t size, HANDLE out = nullptr, const std::string& out_path = {}) {
    win::Sha256 sha(f.path);
    // One block per thread for all its files: a fresh one for each would be
    // fresh pages, faulted in and zeroed again, for every file.
    thread_local std::vector<char> buf;
    buf.resize(BLOCK);
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
        win::read_exactly(f.handle.get(), buf.data(), n, f.path);
        sha.update(buf.data(), n);
        if (out) win::write_all(out, std::string_view(buf.data(), n), out_path);
        left -= n;
    }
    return sha.finish_hex();
}

struct ListedEntry {
    DWORD attributes = 0;
    std::uint64_t size = 0;
};

// The entries of every folder that holds a base file, by the folded form of
// their paths. A folder that is not there lists nothing.
std::map<std::string, ListedEntry> list_base_folders(const std::string& folder, const DeltaManifest& manifest) {
    std::map<std::string, std::string> folders;  // folded -> as the manifest spells it
    for (const DeltaBaseFile& f : delta_base_files(manifest)) {
        std::string dir = parent_path(path_in(folder, f.name));
        folders.try_emplace(fold_case(dir), std::move(dir));
    }
    std::map<std::string, ListedEntry> out;
    for (const auto& [folded, dir] : folders) {
        WIN32_FIND_DATAW fd;
        win::unique_find h(FindFirstFileExW(win::long_path(join_path(dir, "*")).c_str(), FindExInfoBasic, &fd,
                                            FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (!h) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_DIRECTORY) continue;
            win::throw_last_error("FindFirstFileExW", dir);
        }
        do {
            out[fold_case(join_path(folded, narrow(fd.cFileName)))] = {
                fd.dwFileAttributes, (std::uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow};
        } while (FindNextFileW(h.get(), &fd));
        if (GetLastError() != ERROR_NO_MORE_FILES) win::throw_last_error("FindNextFileW", dir);
    }
    return out;
}

// The whole file into `bytes`, from a handle opened just now.
void read_whole(const BaseFile& f, std::uint64_t size, std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(size));
    win::read_exactly(f.handle.get(), bytes.data(), bytes.size(), f.path);
}

// What the base of a delta runs on: every check names the installed file
// that failed it, for the administrator's log.
struct Refusal {
    const DeltaManifest& manifest;
    const std::string& folder;
    [[noreturn]] void operator()(const std::string& why) const {
        throw delta_base_refused(manifest, {installed_version(folder), true}, why);
    }
};

BaseFile checked_base(const DeltaFile& f, const std::string& folder, const Refusal& refuse) {
    std::optional<BaseFile> base = open_base(folder, f.base, f.base_size);
    if (!base) refuse("taban dosyası eksik ya da boyutu farklı: " + f.base);
    return std::move(*base);
}

[[noreturn]] void extra_file(const DeltaFile& f) {
    // The package carries only the files that travel whole: one it also has
    // under a name made here is not the package described.
    log("delta paketinde fazladan dosya: " + f.name);
    throw package_damaged();
}

// The file `f` is made as, new: one already there is a file the package
// carried under a name the delta makes.
win::unique_file create_made_file(const DeltaFile& f, const std::string& dest) {
    win::unique_file out(CreateFileW(win::long_path(dest).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) extra_file(f);
        win::throw_last_error("CreateFileW", dest);
    }
    return out;
}

enum class Linked { yes, exists, no };

// A hard link named `dest` to the file open as `file`: by its handle, so
// the link is to the very file just checked, with no second open by name
// (which under Wine costs as much again as the first). Where the handle is
// not enough (the file system asks for more access than reading), by name
// with CreateHardLinkW; `no` where the volume has no links.
Linked link_open_file(const BaseFile& file, const std::string& dest) {
    std::wstring target = win::long_path(dest);  // "\\?\C:\..." -> the NT form "\??\C:\..."
    target[1] = L'?';
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buf(offsetof(FILE_LINK_INFORMATION, FileName) + name_bytes);
    auto* info = reinterpret_cast<FILE_LINK_INFORMATION*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<ULONG>(name_bytes);
    std::memcpy(info->FileName, target.data(), name_bytes);
    IO_STATUS_BLOCK io{};
    const NTSTATUS st = NtSetInformationFile(file.handle.get(), &io, info, static_cast<ULONG>(buf.size()),
                                             FileLinkInformation);
    constexpr NTSTATUS NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035L);  // STATUS_OBJECT_NAME_COLLISION
    constexpr NTSTATUS ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022L);   // STATUS_ACCESS_DENIED
    if (st >= 0) return Linked::yes;
    if (st == NAME_COLLISION) return Linked::exists;
    if (st != ACCESS_DENIED) return Linked::no;
    if (CreateHardLinkW(win::long_path(dest).c_str(), win::long_path(file.path).c_str(), nullptr)) return Linked::yes;
    const DWORD err = GetLastError();
    return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS ? Linked::exists : Linked::no;
}

// A file that is the same as an installed one: a hard link to it after its
// digest is checked (the open handle keeps writers out meanwhile), or a copy
// of the bytes hashed where the volume has no links. Its folder is there.
void take_same(const DeltaFile& f, const std::string& folder, const std::string& dest, const Refusal& refuse) {
    BaseFile base = checked_base(f, folder, refuse);
    if (hash_file(base, f.base_size) != f.base_sha256) refuse("taban dosyası değişmiş: " + f.base);
    switch (link_open_file(base, dest)) {
    case Linked::yes: return;
    case Linked::exists: extra_file(f);
    case Linked::no: break;
    }
    win::unique_file out = create_made_file(f, dest);
    // The same handle, still closed to writers: the copy is the checked file.
    rewind(base);
    if (hash_file(base, f.base_size, out.get(), dest) != f.base_sha256) refuse("taban dosyası değişmiş: " + f.base);
}

[[noreturn]] void bad_patch(const DeltaFile& f, const std::string& why) {
    log("delta yaması uygulanamadı: " + f.name + ": " + why);
    throw package_damaged();
}

std::string raw_sha256(std::string_view bytes) { return win::sha256(bytes); }


// What the patches are decoded with, kept from one patch to the next:
// fresh memory for each (megabytes) would be mapped, faulted in and zeroed
// again every time.
struct PatchBuffers {
    std::string base;
    std::string result;
};

// Kept only while not much larger than what comes next needs, so that what
// a patch holds stays what its own sizes say.
void fit(std::string& buffer, std::uint64_t need) {
    if (buffer.capacity() > need + (1u << 20)) std::string().swap(buffer);
}

// The new file made by a patch held in memory whole: the base read, checked
// and decoded against at once.
void apply_whole_patch(const DeltaFile& f, std::string_view patch, const std::string& folder, const std::string& dest, const Refusal& refuse,
                       PatchBuffers& buffers) {
    fit(buffers.base, f.base_size);
    fit(buffers.result, f.size);
    {
        BaseFile file = checked_base(f, folder, refuse);
        read_whole(file, f.base_size, buffers.base);
    }
    // Hashed once: what refuses a changed base is also what the patch is checked against.
    const std::string base_digest = win::sha256(buffers.base);
    if (win::digest_hex(base_digest) != f.base_sha256) refuse("taban dosyası değişmiş: " + f.base);
    try {
        apply_lzma_patch(buffers.base, base_digest, patch, DELTA_PATCH_FILE_LIMIT, raw_sha256, buffers.result);
    } catch (const LzmaPatchError& e) {
        bad_patch(f, e.what());
    }
    win::write_all(create_made_file(f, dest).get(), buffers.result, dest);
}

// The new file made by a windowed patch, a segment at a time: the base
// hashed through its handle, which keeps writers out until its last window
// is read, each segment decoded against its window and written, the whole
// result's digest checked at the end (the staging folder goes if it fails).
void apply_windowed_patch(const DeltaFile& f, const LzmaPatchHeader& header, const std::string& folder,
                          const std::string& dest, const Refusal& refuse, PatchBuffers& buffers) {
    BaseFile base = checked_base(f, folder, refuse);
    if (hash_file(base, f.base_size) != f.base_sha256) refuse("taban dosyası değişmiş: " + f.base);
    std::vector<LzmaWindow> windows;
    try {
        windows = lzma_patch_windows(header);
    } catch (const LzmaPatchError& e) {
        bad_patch(f, e.what());
    }
    win::unique_file out = create_made_file(f, dest);
    win::Sha256 sha(dest);
    for (const LzmaWindow& w : windows) {
        fit(buffers.base, w.base_size);
        fit(buffers.result, w.result_size);
        buffers.base.resize(static_cast<std::size_t>(w.base_size));
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(w.base_offset);
        if (!SetFilePointerEx(base.handle.get(), at, nullptr, FILE_BEGIN))
            win::throw_last_error("SetFilePointerEx", base.path);
        win::read_exactly(base.handle.get(), buffers.base.data(), buffers.base.size(), base.path);
        try {
            decode_lzma_patch(buffers.base, w.stream, w.result_size, buffers.result);
        } catch (const LzmaPatchError& e) {
            bad_patch(f, e.what());
        }
        sha.update(buffers.result.data(), buffers.result.size());
        win::write_all(out.get(), buffers.result, dest);
    }
    if (sha.finish_hex() != f.sha256) bad_patch(f, "decodes to other bytes than those it was made from");
}

void apply_patch(const DeltaFile& f, std::string_view patches, const std::string& folder, const std::string& dest,
                 const Refusal& refuse, PatchBuffers& buffers) {
    const std::string_view patch = patches.substr(static_cast<std::size_t>(f.patch_offset),
                                                  static_cast<std::size_t>(f.patch_size));
    LzmaPatchHeader header;
    try {
        header = parse_lzma_patch(patch);
    } catch (const LzmaPatchError& e) {
        bad_patch(f, e.what());
    }
    // The patch's own header must describe what delta.json does: the digests
    // checked are the ones the package was built with. What a patch held in
    // memory whole may take is bounded before anything is read.
    if (header.base_size != f.base_size || win::digest_hex(header.base_sha256) != f.base_sha256 ||
        header.result_size != f.size || win::digest_hex(header.result_sha256) != f.sha256)
        bad_patch(f, "yamanın başlığı delta.json ile uyuşmuyor");
    if (header.windowed) {
        apply_windowed_patch(f, header, folder, dest, refuse, buffers);
    } else {
        if (f.base_size > DELTA_PATCH_FILE_LIMIT || f.size > DELTA_PATCH_FILE_LIMIT - f.base_size)
            bad_patch(f, "taban ve sonuç, bellekte tutulan bir yama için fazla büyük");
        apply_whole_patch(f, patch, folder, dest, refuse, buffers);
    }
}

}  // namespace

void check_delta_base(const DeltaManifest& manifest, const SwapPlace& place) {
    const std::string version = installed_version(place.folder);
    // A backup beside it: a swap (or its rollback) was cut short, or a
    // finished one could not delete its backup. Only in the first case is the
    // installation not whole, and then what its files say below refuses it;
    // a whole base is updated, and the install clears the stale backup as it
    // clears any leftover (as it does a staging folder left before a swap).
    const bool cut_short = win::exists(place.backup);
    const std::string beside = cut_short ? " (yanında yarım kalmış bir işlemin yedeği var: " + place.backup + ")" : "";
    if (version.empty())
        throw delta_base_refused(manifest, {}, "kurulum bulunamadı: " + place.folder + beside);
    if (version != manifest.base_version)
        throw delta_base_refused(manifest, {version, false}, "kurulu sürüm başka: " + place.folder + beside);
    // Names and sizes from a listing of each folder that holds base files:
    // under Wine, opening every file (as assemble_delta does to read it)
    // costs ten times as much, and this check runs before the lock and again
    // under it.
    const std::map<std::string, ListedEntry> listed = list_base_folders(place.folder, manifest);
    for (const DeltaBaseFile& f : delta_base_files(manifest)) {
        auto it = listed.find(fold_case(path_in(place.folder, f.name)));
        if (it == listed.end() || it->second.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT) ||
            it->second.size != f.size)
            throw delta_base_refused(manifest, {version, true},
                                     "taban dosyası eksik ya da boyutu farklı: " + f.name + beside);
    }
}

int assemble_delta(const DeltaManifest& manifest, std::string_view patches, const SwapPlace& place,
                   const Progress& progress, double lo, double hi) {
    const Refusal refuse{manifest, place.folder};
    std::vector<const DeltaFile*> same, patched, whole;
    for (const DeltaFile& f : manifest.files) {
        const std::string dest = path_in(place.staging, f.name);
        switch (f.from) {
        case DeltaSource::whole:
            // Unpacked from the package already (the package's digest covers
            // it): it must be the file delta.json describes, so that the
            // description covers every file installed.
            whole.push_back(&f);
            break;
        case DeltaSource::same: same.push_back(&f); break;
        case DeltaSource::patch: patched.push_back(&f); break;
        }
    }
    for (const DeltaFile* f : whole) {
        const std::optional<BaseFile> file = open_base(place.staging, f->name, f->size);
        if (!file || hash_file(*file, f->size) != f->sha256) {
            log("delta paketindeki dosya delta.json ile uyuşmuyor: " + f->name);
            throw package_damaged();
        }
    }
    const std::size_t total = std::max<std::size_t>(same.size() + patched.size(), 1);
    // The workers count what they have made; only this thread reports (as
    // the extraction does): as the step begins, so that the extraction's text
    // does not stand while the patches are decoded, after every patch (each
    // is slow), and for every 25th file and the last.
    std::atomic<std::size_t> done{0};
    std::size_t shown = 0;
    auto report = [&](bool anyway) {
        if (!progress) return;
        const std::size_t now = done.load();
        if (!anyway && now / 25 == shown / 25 && !(now == total && shown != total)) return;
        progress(lo + (hi - lo) * static_cast<double>(now) / static_cast<double>(total),
                 tr("Dosyalar hazırlanıyor… ({done}/{total})",
                    {{"done", std::to_string(now)}, {"total", std::to_string(total)}}));
        shown = now;
    };
    report(true);
    // Every folder the made files go to, made once here rather than by each
    // file (under Wine every look at a path costs).
    {
        std::map<std::string, std::string> folders;  // folded -> as spelt
        for (const auto* list : {&same, &patched})
            for (const DeltaFile* f : *list) {
                std::string dir = parent_path(path_in(place.staging, f->name));
                folders.try_emplace(fold_case(dir), std::move(dir));
            }
        for (const auto& [folded, dir] : folders) win::create_dirs(dir);
    }
    auto dest_of = [&](const DeltaFile& f) { return path_in(place.staging, f.name); };

    std::mutex failure_lock;
    std::atomic<bool> failed{false};
    std::exception_ptr first_failure;
    auto fail = [&] {
        std::lock_guard<std::mutex> hold(failure_lock);
        if (!first_failure) first_failure = std::current_exception();
        failed = true;
    };
    std::atomic<std::size_t> next{0};
    auto worker = [&](bool caller) {
        try {
            while (!failed) {
                const std::size_t i = next++;
                if (i >= same.size()) break;
                take_same(*same[i], place.folder, dest_of(*same[i]), refuse);
                crash_point("delta.made", static_cast<long>(++done));
                if (caller) report(false);
            }
        } catch (...) {
            fail();
        }
    };
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>({MAX_THREADS, std::max(1u, std::thread::hardware_concurrency()),
                                                     std::max<std::size_t>(same.size(), 1)}));
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker, false);
    } catch (const std::system_error&) {
        // Fewer threads: the ones there (and this one) do the rest.
    }
    // Meanwhile this thread decodes the patches, one at a time (each holds
    // its base and its result in memory), then joins the others: decoding and
    // checking the files taken as installed run side by side.
    try {
        PatchBuffers buffers;
        for (const DeltaFile* f : patched) {
            if (failed) break;
            apply_patch(*f, patches, place.folder, dest_of(*f), refuse, buffers);
            crash_point("delta.made", static_cast<long>(++done));
            report(true);
        }
    } catch (...) {
        fail();
    }
    worker(true);
    for (std::thread& t : pool) t.join();
    if (first_failure) std::rethrow_exception(first_failure);
    report(false);
    return static_cast<int>(same.size() + patched.size());
}

}  // namespace kes
