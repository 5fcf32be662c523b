#include "installer/engine/ops/staging.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_set>
#include <vector>

#include "installer/base/path_text.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/ops/crash_point.h"
#include "installer/engine/ops/fileops.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/core/validate.h"
#include "installer/engine/ops/swap_plan.h"
#include "installer/engine/archive/zip_reader.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"

namespace kes {

namespace {

std::string in(const std::string& dir, const std::string& name) { return join_path(dir, name); }

bool contains_ci(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_text_ci(n, name); });
}

// The tag file: the folder's mark as the setup's own. `replace` writes it even
// when one is there; otherwise an existing tag (or any entry of that name) fails.
void write_tag(const std::string& folder, bool replace) {
    const std::string path = in(folder, STAGING_TAG);
    win::unique_file h(CreateFileW(win::long_path(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                   replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) win::throw_last_error("CreateFileW", path);
    DWORD written = 0;
    if (!WriteFile(h.get(), APP_ID.data(), static_cast<DWORD>(APP_ID.size()), &written, nullptr) ||
        written != APP_ID.size())
        win::throw_last_error("WriteFile", path);
}

// A complete installation of ours whose tag is gone: a valid marker and no
// entry that the marker does not claim. This is what an interrupted fresh
// swap leaves (the tag is deleted just before the one rename).
bool holds_only_owned_entries(const std::string& path, const std::vector<std::string>& names) {
    if (!read_marker(path)) return false;
    const std::vector<std::string> owned = owned_entries(path);
    return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
        return same_text_ci(n, STAGING_TAG) || contains_ci(owned, n);
    });
}

// ---- extraction ----

bool is_name_error(DWORD e) {
    switch (e) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_PATH_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

// Folders below the extraction root that are known to exist, case-folded, so
// that each folder is created once and not probed again for every file.
class FolderMaker {
public:
    explicit FolderMaker(std::string root) : root_(std::move(root)) { known_.insert(fold_case(root_)); }

    void ensure(const std::string& dir) {
        std::vector<std::string> missing;
        std::string cur = dir;
        while (!known_.count(fold_case(cur))) {
            missing.push_back(cur);
            std::string up = parent_path(cur);
            if (up == cur || up.size() < root_.size()) break;  // cannot happen below the root
            cur = std::move(up);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (!CreateDirectoryW(win::long_path(*it).c_str(), nullptr)) {
                DWORD e = GetLastError();
                if (e != ERROR_ALREADY_EXISTS || !win::is_real_dir(*it)) {
                    // An earlier member took the folder's name (the folder was
                    // empty when extraction began), or no folder can have it.
                    if (is_name_error(e) || win::exists(*it)) throw package_damaged();
                    throw win::OsError(e, "CreateDirectoryW", *it);
                }
            }
            known_.insert(fold_case(*it));
        }
    }

private:
    std::string root_;
    std::unordered_set<std::string> known_;
};

// Raised inside a worker whose member is abandoned because another worker
// failed first; never leaves extract_payload.
struct ExtractionStopped {};

// Writes one member straight to its new file: no intermediate buffer beyond
// the reader's own blocks, no flush (the swap is the commit point, and an
// interrupted extraction is discarded as a whole). A member being written
// when another worker fails is abandoned at its next block.
class FileSink final : public ByteSink {
public:
    FileSink(const std::string& path, const std::atomic<bool>& stop) : path_(path), stop_(stop) {
        h_.reset(CreateFileW(win::long_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h_) {
            DWORD e = GetLastError();
            // Two members for one name (an earlier member created it: the
            // folder was empty when extraction began), a file member named
            // like a folder, or a name Windows refuses.
            if (is_name_error(e) || win::exists(path)) throw ZipError("member name taken or refused: " + path);
            throw win::OsError(e, "CreateFileW", path);
        }
    }
    void write(const char* data, std::size_t n) override {
        if (stop_.load(std::memory_order_relaxed)) throw ExtractionStopped{};
        while (n > 0) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(h_.get(), data, chunk, &written, nullptr)) win::throw_last_error("WriteFile", path_);
            data += written;
            n -= written;
        }
    }
    void close() {
        if (!CloseHandle(h_.release())) win::throw_last_error("CloseHandle", path_);
    }

private:
    const std::string& path_;
    const std::atomic<bool>& stop_;
    win::unique_file h_;
};

// Workers that unpack file members at the same time, each with its own reader
// (its own file handle, buffers and inflate state), so memory stays a few
// hundred KB per worker whatever the package's size. The calling thread only
// waits and reports progress: the callback is always called on it.
// The waiting thread is woken for every so many members done (and when a
// worker ends or fails), not for each: a wake-up is a round trip through the
// kernel (under Wine, two requests to its server), as dear as creating a file,
// and progress is shown in steps of several members anyway.
constexpr std::size_t WAKE_EVERY = 16;

unsigned extract_workers(std::size_t members) {
    return static_cast<unsigned>(std::min<std::size_t>(bulk_worker_threads(), std::max<std::size_t>(members, 1)));
}

class ExtractionPool {
public:
    // `units`: the file members each thread takes at once, in order; with
    // `pieces`, unit k is piece k of the archive (its reader is told).
    ExtractionPool(PackageArchive& archive, const std::vector<std::string>& dests,
                   const std::vector<std::vector<std::size_t>>& units, bool pieces, std::size_t done_before)
        : archive_(archive), dests_(dests), units_(units), pieces_(pieces), done_before_(done_before),
          done_(done_before) {}

    // Unpacks every file member; `on_done` sees the number of members done so
    // far, never less than the time before. Rethrows the first failure after
    // every worker has stopped.
    void run(const std::function<void(std::size_t)>& on_done) {
        std::vector<std::thread> workers;
        const unsigned count = std::min(extract_workers(units_.size()), archive_.max_threads());
        try {
            for (unsigned i = 0; i < count; ++i) workers.emplace_back([this] { work(); });
        } catch (...) {
            fail(std::current_exception());  // a worker that cannot start: stop the rest
        }
        const std::size_t launched = workers.size();
        std::size_t reported = done_before_;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                changed_.wait(lock, [&] {
                    return error_ || done_ != reported || (running_ == 0 && started_ == launched);
                });
                if (error_) break;
                if (done_ == reported) break;  // every worker has ended
                reported = done_;
                lock.unlock();
                try {
                    on_done(reported);
                } catch (...) {
                    fail(std::current_exception());
                }
                lock.lock();
            }
        }
        for (std::thread& t : workers) t.join();
        if (error_) std::rethrow_exception(error_);
    }

private:
    void work() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++running_;
            ++started_;
        }
        try {
            const std::unique_ptr<PackageReader> reader = archive_.open();
            ZipReader zip(reader->source());
            for (;;) {
                if (stop_.load()) break;
                const std::size_t k = next_.fetch_add(1);
                if (k >= units_.size()) break;
                if (pieces_) reader->begin_piece(k);
                for (const std::size_t index : units_[k]) {
                    FileSink sink(dests_[index], stop_);
                    zip.extract(index, sink);
                    sink.close();
                    std::size_t done;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        done = ++done_;
                    }
                    crash_point("extract.member", static_cast<long>(done));
                    if (done % WAKE_EVERY == 0) changed_.notify_all();
                }
                if (pieces_) reader->end_piece();
            }
        } catch (const ExtractionStopped&) {
        } catch (...) {
            fail(std::current_exception());
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --running_;
        }
        changed_.notify_all();
    }

    void fail(std::exception_ptr e) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = std::move(e);
        }
        stop_.store(true);
        archive_.cancel();
        changed_.notify_all();
    }

    PackageArchive& archive_;
    const std::vector<std::string>& dests_;
    const std::vector<std::vector<std::size_t>>& units_;
    const bool pieces_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::size_t done_before_;
    std::size_t done_;
    std::size_t running_ = 0;
    std::size_t started_ = 0;
    std::exception_ptr error_;
};

// The file members grouped as the threads take them: one a unit, or, for an
// archive in pieces, those whose local header lies in each piece (every
// piece a unit, empty or not, in archive order within it).
std::vector<std::vector<std::size_t>> extraction_units(const std::vector<ZipEntry>& entries,
                                                       const std::vector<std::size_t>& file_members,
                                                       const std::vector<std::uint64_t>& starts) {
    std::vector<std::vector<std::size_t>> units;
    if (starts.empty()) {
        for (std::size_t i : file_members) units.push_back({i});
        return units;
    }
    units.resize(starts.size());
    for (std::size_t i : file_members) {
        const auto at = std::upper_bound(starts.begin(), starts.end(), entries[i].local_header_offset);
        units[static_cast<std::size_t>(at - starts.begin()) - 1].push_back(i);
    }
    for (auto& unit : units)
        std::sort(unit.begin(), unit.end(), [&](std::size_t a, std::size_t b) {
            return entries[a].local_header_offset < entries[b].local_header_offset;
        });
    return units;
}

// The swap's file-system steps on the real folders.
class Win32SwapFs final : public SwapFs {
public:
    bool exists(const std::string& path) override { return win::exists(path); }
    bool is_real_dir(const std::string& path) override { return win::is_real_dir(path); }
    std::vector<std::string> list(const std::string& folder) override { return win::list_dir(folder); }
    std::vector<std::string> owned_entries(const std::string& folder) override { return kes::owned_entries(folder); }
    void make_dir(const std::string& path) override {
        if (!CreateDirectoryW(win::long_path(path).c_str(), nullptr)) win::throw_last_error("CreateDirectoryW", path);
    }
    void remove_dir(const std::string& path) override {
        if (!RemoveDirectoryW(win::long_path(path).c_str())) win::throw_last_error("RemoveDirectoryW", path);
    }
    void delete_file(const std::string& path) override {
        if (!DeleteFileW(win::long_path(path).c_str())) {
            DWORD e = GetLastError();
            if (e != ERROR_FILE_NOT_FOUND) throw win::OsError(e, "DeleteFileW", path);
        }
    }
    void write_tag(const std::string& folder, bool replace) override { kes::write_tag(folder, replace); }
    void move(const std::string& src, const std::string& dst, int attempts) override { rename_entry(src, dst, attempts); }
    void move_once(const std::string& src, const std::string& dst) override { rename_once(src, dst); }
    bool remove_setup_temp(const std::string& path, int attempts) override {
        return kes::remove_setup_temp(path, attempts);
    }
};

}  // namespace

SwapPlace swap_place(std::string_view install_dir) {
    std::optional<std::string> target;
    if (win::is_link(install_dir)) target = final_path_of(install_dir);
    return swap_place(install_dir, target);
}

bool is_setup_temp(const std::string& path) {
    if (!win::is_real_dir(path)) return false;
    if (win::is_file(in(path, STAGING_TAG))) return true;
    std::vector<std::string> names;
    try {
        names = win::list_dir(path);
    } catch (const std::exception&) {
        return false;
    }
    if (names.empty()) return true;
    try {
        return holds_only_owned_entries(path, names);
    } catch (const std::exception&) {
        return false;
    }
}

bool remove_setup_temp(const std::string& path, int attempts) {
    // The marker goes first and the tag last: a leftover folder that still
    // holds its marker has lost entries only to a swap, never to a removal cut
    // short, which is what recover_staging relies on. A marker that cannot be
    // deleted keeps the whole folder.
    const std::string marker = in(path, MARKER_NAME);
    if (win::is_real_dir(path) && win::is_file(marker) && !remove_entry(marker, attempts)) return false;
    empty_tree_in_parallel(path, STAGING_TAG);  // the bulk on several threads; the tag stays for the last pass
    return remove_tree_keep_last(path, STAGING_TAG, attempts);
}

void remove_leftover_siblings(const std::string& install_dir) {
    const SwapPlace place = swap_place(install_dir);
    for (const std::string& side :
         {sibling(install_dir, STAGING_SUFFIX), sibling(install_dir, BACKUP_SUFFIX), sibling(install_dir, PARKED_SUFFIX),
          place.staging, place.backup, sibling(place.folder, PARKED_SUFFIX)}) {
        if (is_setup_temp(side)) remove_setup_temp(side, 1);
    }
}

std::string park_beside(const std::string& install_dir, const std::string& name) {
    const SwapPlace place = swap_place(install_dir);
    const std::string park = sibling(place.folder, PARKED_SUFFIX);
    if (is_setup_temp(park)) remove_setup_temp(park, 1);
    // A new folder, tagged before anything goes in, so that whatever an
    // interruption leaves there is recognised as the setup's own.
    if (!CreateDirectoryW(win::long_path(park).c_str(), nullptr)) win::throw_last_error("CreateDirectoryW", park);
    write_tag(park, false);
    const std::string source = in(place.folder, name);
    const std::string target = in(park, name);
    if (!MoveFileExW(win::long_path(source).c_str(), win::long_path(target).c_str(), 0)) {
        const win::OsError failure(GetLastError(), "MoveFileExW", source + " -> " + target);
        remove_setup_temp(park, 1);
        throw failure;
    }
    return target;
}

void clear_setup_temp(const std::string& path) {
    if (!win::exists(path)) return;
    if (!is_setup_temp(path))
        throw SetupError(tr("Geçici kurulum klasörü bu kuruluma ait görünmüyor: {path}. Klasörü başka bir "
                            "yere taşıyın ya da silin, sonra yeniden deneyin.",
                            {{"path", path}}),
                         EXIT_BAD_ARGS);
    // Tag a folder that is ours without one before removing it, so that a
    // removal cut short still leaves a folder the next run recognises.
    if (!win::is_file(in(path, STAGING_TAG))) {
        try {
            write_tag(path, true);
        } catch (const std::exception&) {
        }
    }
    if (!remove_setup_temp(path, 3))
        throw SetupError(tr("Kurulum klasörü hazırlanamadı: {detail}", {{"detail", path}}), EXIT_ERROR);
}

int extract_payload(const std::string& zip_path, const std::string& target, const Progress& progress,
                    double lo, double hi) {
    return extract_payload([&zip_path] { return open_archive_file(zip_path); }, target, progress, lo, hi);
}

int extract_payload(const ArchiveOpener& open_archive, const std::string& target, const Progress& progress,
                    double lo, double hi) {
    return extract_payload(PackageOpener([&open_archive] { return plain_package(open_archive); }), target,
                           progress, lo, hi);
}

int extract_payload(const PackageOpener& open_package, const std::string& target, const Progress& progress,
                    double lo, double hi) {
    const std::string root = win::absolute(target);
    try {
        const std::unique_ptr<PackageArchive> package = open_package();  // reads a compressed one's index
        PackageArchive& archive = *package;
        std::vector<ZipEntry> entries;
        {
            const std::unique_ptr<PackageReader> reader = archive.open();  // an unreadable archive passes on
            ZipReader zip(reader->source());
            entries = zip.entries();
            // What the package says it holds bounds what may come out of it.
            if (zip.total_uncompressed() > archive.unpacked_limit()) throw package_damaged();
        }
        const std::size_t total = std::max<std::size_t>(entries.size(), 1);
        auto report = [&](std::size_t from, std::size_t to) {
            // Every 25th member and the last, in order, however many came at once.
            for (std::size_t index = from + 1; index <= to; ++index) {
                if (!progress || (index % 25 != 0 && index != total)) continue;
                progress(lo + (hi - lo) * static_cast<double>(index) / static_cast<double>(total),
                         tr("Dosyalar çıkarılıyor… ({done}/{total})",
                            {{"done", std::to_string(index)}, {"total", std::to_string(total)}}));
            }
        };

        // Every name is judged before anything is written. Two file members
        // for one file (names that differ only in letter case) are refused
        // here rather than by the second CreateFileW: workers write at the
        // same time, and a file system that only emulates case-insensitive
        // names (Wine over a Linux folder) can let both creations succeed.
        std::vector<std::string> dests(entries.size());
        std::unordered_set<std::string> files;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::optional<std::string> dest = member_destination(root, entries[i].name);
            if (!dest) throw package_damaged();
            if (!entries[i].is_dir && !files.insert(fold_case(*dest)).second) throw package_damaged();
            dests[i] = std::move(*dest);
        }

        // Folders first, on this thread and in archive order: every file
        // member's folder exists before any worker writes into it.
        FolderMaker folders(root);
        std::vector<std::size_t> file_members;
        std::size_t done = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].is_dir) {
                folders.ensure(dests[i]);
                ++done;
                crash_point("extract.member", static_cast<long>(done));
                report(done - 1, done);
            } else {
                folders.ensure(parent_path(dests[i]));
                file_members.push_back(i);
            }
        }

        std::size_t reported = done;
        const std::vector<std::uint64_t> starts = archive.piece_starts();
        const std::vector<std::vector<std::size_t>> units = extraction_units(entries, file_members, starts);
        if (!units.empty()) {
            ExtractionPool pool(archive, dests, units, !starts.empty(), done);
            pool.run([&](std::size_t now_done) {
                report(reported, now_done);
                reported = now_done;
            });
        }
        archive.finish();
        return static_cast<int>(file_members.size());
    } catch (const ZipError&) {
        throw package_damaged();
    }
}

bool recover_staging(const std::string& install_dir, const std::string& staging, const std::string& backup) {
    try {
        // Only a swap cut short while moving entries in leaves both siblings.
        if (!is_setup_temp(staging) || !is_setup_temp(backup)) return false;
        const std::optional<nlohmann::json> marker = read_marker(staging);
        if (!marker) return false;
        const auto entries = marker->find("entries");
        if (entries == marker->end() || !entries->is_array()) return false;

        // Named by the staged marker, gone from the staging folder and present
        // in the installation folder: moved in by that swap. Last in, first back.
        std::vector<std::string> moved_in;
        for (const auto& e : *entries) {
            if (!e.is_string()) continue;
            const std::string& name = e.get_ref<const std::string&>();
            if (!acceptable_entry_name(name) || same_text_ci(name, MARKER_NAME) || same_text_ci(name, STAGING_TAG) ||
                contains_ci(moved_in, name))
                continue;
            if (!win::exists(in(staging, name)) && win::exists(in(install_dir, name))) moved_in.push_back(name);
        }
        if (moved_in.empty()) return false;
        std::sort(moved_in.begin(), moved_in.end());

        int returned = 0;
        try {
            for (auto it = moved_in.rbegin(); it != moved_in.rend(); ++it) {
                rename_once(in(install_dir, *it), in(staging, *it));
                ++returned;
                crash_point("recover.staged", returned);
            }
        } catch (const std::exception& e) {
            log("yeni öğe hazırlığa geri alınamadı (" + staging + "): " + e.what());
        }
        log("yarım kalmış kurulumun yeni öğeleri geri alındı: " + std::to_string(returned) + " öğe → " + staging);
        return returned > 0;
    } catch (const std::exception&) {
        return false;  // never fails the install
    }
}

bool recover_backup(const std::string& install_dir, const std::string& backup) {
    try {
        if (!is_setup_temp(backup)) return false;
        if (win::is_file(in(install_dir, EXE_NAME)) && win::is_dir(in(install_dir, INTERNAL_DIR))) return false;
        std::vector<std::string> names;
        try {
            names = win::list_dir(backup);
        } catch (const std::exception&) {
            return false;
        }
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& n) { return same_text_ci(n, STAGING_TAG); }),
                    names.end());
        if (!contains_ci(names, EXE_NAME) && !contains_ci(names, INTERNAL_DIR)) return false;

        int restored = 0;
        try {
            win::create_dirs(install_dir);
            for (const std::string& name : names) {
                if (win::exists(in(install_dir, name))) continue;  // taken: it stays in the backup
                rename_once(in(backup, name), in(install_dir, name));
                ++restored;
                crash_point("recover.moved", restored);
            }
        } catch (const std::exception& e) {
            log("yedek geri konamadı (" + backup + "): " + e.what());
        }
        log("yarım kalmış kurulumun yedeği geri kondu: " + std::to_string(restored) + " öğe ← " + backup);
        return restored > 0;
    } catch (const std::exception&) {
        return false;  // never fails the install: what could not be put back stays in the backup
    }
}

void swap_into_place(const std::string& staging, const std::string& target, const std::string& backup) {
    Win32SwapFs fs;
    run_swap(fs, staging, target, backup);
}

}  // namespace kes
