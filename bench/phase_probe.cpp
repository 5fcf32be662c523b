// phase_probe: the hot path of a quiet install, phase by phase, with the
// product's own code in one process, so that the whole-process figures of the
// benchmark can be split into what costs what.
//
//     phase_probe.exe WORK_DIR
//
// The executable must carry a setup's data files as its overlay (bench/run.sh
// packs it with tools/pack_overlay.py from the files a setup carries). WORK_DIR
// is a folder of its own, emptied first. Prints one line per phase:
//
//     phase unpack_overlay <s>   packaged_resource_dir(): the data files out of the overlay into %TEMP%
//                                (all but payload.zip, which is read where it lies)
//     phase verify <s>           Package::verify(): SHA-256 of payload.zip (in the executable) with CNG
//     phase inflate_only <s>     every member read, inflated (or decoded from the compressed archive)
//                                and CRC-checked, nothing written, one thread
//     phase extract <s>          extract_package() into WORK_DIR\stage: the files written (worker pool)
//     phase overlapped <s>       Package::verify() on a thread of its own while extract_package()
//                                unpacks into WORK_DIR\stage2 (a compressed package: the digest fed by
//                                the extraction itself): what an install without leftovers waits for
//     phase create_empty <s>     the same folders and files created empty (CreateFileW/CloseHandle only)
//     phase remove <s>           remove_tree() of the extracted folder, one thread (the removal as it was)
//     phase remove_parallel <s>  empty_tree_in_parallel() then remove_tree() of the second copy (what an
//                                uninstall or an update's backup costs now)
//     phase remove_overlay <s>   remove_tree() of a copy of the unpacked data files (what the setup does at exit)
//
// and "phase files <n>". These are in-process timings for diagnosis; the
// benchmark quotes only whole processes.
#include <windows.h>

#include "bench/probe_clock_win.h"

#include <cstdio>
#include <future>
#include <string>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/ops/fileops.h"
#include "installer/engine/core/package.h"
#include "installer/engine/ops/extract.h"
#include "installer/engine/archive/zip_reader.h"
#include "installer/foundation/overlay.h"

namespace {

void report(const char* name, double t0) {
    std::printf("phase %s %.3f\n", name, now_s() - t0);
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace kes;
    if (argc != 2) {
        std::fprintf(stderr, "usage: phase_probe.exe WORK_DIR\n");
        return 2;
    }
    try {
        const std::string work = win::absolute(narrow(argv[1]));
        remove_tree(work, 2);
        win::create_dirs(work);

        double t = now_s();
        const std::optional<std::string> data = packaged_resource_dir();
        if (!data) {
            std::fprintf(stderr, "phase_probe: this executable carries no data files\n");
            return 2;
        }
        report("unpack_overlay", t);

        const Package payload = Package::load();  // the archive read in place, as the setup reads it
        t = now_s();
        payload.verify();
        report("verify", t);

        t = now_s();
        {
            const std::unique_ptr<PackageArchive> package = payload.package();
            const std::unique_ptr<PackageReader> reader = package->open();
            ZipReader zip(reader->source());
            DiscardSink sink;
            for (std::size_t i = 0; i < zip.entries().size(); ++i)
                if (!zip.entries()[i].is_dir) zip.extract(i, sink);
        }
        report("inflate_only", t);

        const std::string stage = join_path(work, "stage");
        win::create_dirs(stage);
        t = now_s();
        const PackageOpener archive = [&payload] { return payload.package(); };
        const int files = extract_package(archive, stage, nullptr);
        report("extract", t);
        std::printf("phase files %d\n", files);

        const std::string stage2 = join_path(work, "stage2");
        win::create_dirs(stage2);
        t = now_s();
        if (payload.compressed) {
            Sha256Digest digest;
            extract_package([&] { return payload.package(&digest); }, stage2, nullptr);
            payload.expect_digest(digest.hex());
        } else {
            auto digest = std::async(std::launch::async, [&payload] { payload.verify(); });
            extract_package(archive, stage2, nullptr);
            digest.get();
        }
        report("overlapped", t);

        const std::string empty = join_path(work, "empty");
        win::create_dirs(empty);
        t = now_s();
        {
            const std::unique_ptr<PackageArchive> package = payload.package();
            const std::unique_ptr<PackageReader> reader = package->open();
            ZipReader zip(reader->source());
            for (const ZipEntry& e : zip.entries()) {
                const std::optional<std::string> dest = member_destination(empty, e.name);
                if (!dest) continue;
                if (e.is_dir) {
                    CreateDirectoryW(win::long_path(*dest).c_str(), nullptr);
                    continue;
                }
                CreateDirectoryW(win::long_path(parent_path(*dest)).c_str(), nullptr);
                win::unique_file h(CreateFileW(win::long_path(*dest).c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            }
        }
        report("create_empty", t);

        t = now_s();
        remove_tree(stage, 1);
        report("remove", t);

        t = now_s();
        empty_tree_in_parallel(stage2);
        remove_tree(stage2, 1);
        report("remove_parallel", t);

        // The data files' own removal happens at exit; time the same on a copy.
        const std::string copy = join_path(work, "data-copy");
        win::create_dirs(copy);
        for (const std::string& name : win::list_dir(*data)) {
            const std::string src = join_path(*data, name);
            if (win::is_file(src))
                CopyFileW(win::long_path(src).c_str(), win::long_path(join_path(copy, name)).c_str(), TRUE);
        }
        t = now_s();
        remove_tree(copy, 1);
        report("remove_overlay", t);

        remove_tree(work, 2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "phase_probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
