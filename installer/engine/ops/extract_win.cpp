#include "installer/engine/ops/extract.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/path_text.h"
#include "installer/engine/archive/zip_reader.h"
#include "installer/engine/ops/crash_point.h"
#include "installer/engine/ops/fileops.h"
#include "installer/foundation/setup_error.h"
#include "installer/i18n/i18n.h"

namespace kes {

namespace {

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
// failed first; never leaves extract_package.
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
        win::write_all(h_.get(), std::string_view(data, n), path_);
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

}  // namespace

int extract_package(const std::string& zip_path, const std::string& target, const Progress& progress,
                    double lo, double hi) {
    return extract_package([&zip_path] { return open_archive_file(zip_path); }, target, progress, lo, hi);
}

int extract_package(const ArchiveOpener& open_archive, const std::string& target, const Progress& progress,
                    double lo, double hi) {
    return extract_package(PackageOpener([&open_archive] { return plain_package(open_archive); }), target,
                           progress, lo, hi);
}

int extract_package(const PackageOpener& open_package, const std::string& target, const Progress& progress,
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

}  // namespace kes
