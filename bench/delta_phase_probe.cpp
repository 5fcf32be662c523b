// delta_phase_probe: a delta update, phase by phase, with the product's own
// code in one process, so that the whole-process figure of the delta update
// can be split into what costs what.
//
//     delta_phase_probe.exe INSTALL_DIR
//
// The executable must carry a delta setup's data files as its overlay
// (bench/run.sh packs it with tools/pack_overlay.py from the files the delta
// setup carries), and INSTALL_DIR must hold the delta's base, installed (the
// probe changes nothing there). It works in the staging folder beside
// INSTALL_DIR and in INSTALL_DIR.~probe-*, and removes them. Prints one line
// per phase:
//
//     phase unpack_overlay <s>  packaged_resource_dir(): the data files into %TEMP%
//     phase load <s>            Package::load() and delta(): delta.json read, checked and parsed
//     phase check_base <s>      check_delta_base(): every base file opened, its size compared
//     phase read_patches <s>    delta.bin read and checked
//     phase extract <s>         extract_package(): the files that travel whole, into the staging folder
//     phase assemble <s>        assemble_delta(): the rest of the new version in the staging folder
//     phase remove_staging <s>  empty_tree_in_parallel() and remove_tree() of it (what the update's
//                               removal of the old version's backup costs, about)
// and, each alone, over the files taken as installed:
//     phase open_only <s>       each opened as assemble_delta opens it, its attributes and size read
//     phase open_by_handle_info <s>  the same with GetFileInformationByHandle instead
//     phase list_tree <s>       the installation's folders listed instead (FindFirstFileExW)
//     phase read_only <s>       each read in 1 MiB blocks, one thread
//     phase hash_1thread <s>    each hashed (CNG) in 1 MiB blocks, one thread
//     phase hash_2threads <s>   the same on two threads
//     phase links <s>           a hard link to each in a fresh folder (folders made beforehand)
//     phase dirs <s>            win::create_dirs() of each one's folder, all there already
// and over the patched ones:
//     phase patches <s>         each base read and checked, the patch applied and checked, not written
//                               (a windowed one decoded in memory whole)
// and "phase same_files <n>", "phase same_mb <MB>", "phase patched_files <n>". These are
// in-process timings for diagnosis; the benchmark quotes only whole processes.
#include <windows.h>

#include "bench/probe_clock_win.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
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
#include "installer/engine/core/package.h"
#include "installer/engine/ops/delta.h"
#include "installer/engine/ops/extract.h"
#include "installer/engine/ops/fileops.h"
#include "installer/engine/ops/siblings.h"
#include "installer/foundation/overlay.h"

namespace {

using namespace kes;

void report(const char* name, double t0) {
    std::printf("phase %s %.3f\n", name, now_s() - t0);
    std::fflush(stdout);
}

win::unique_file open_read(const std::string& path) {
    win::unique_file h(CreateFileW(win::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) win::throw_last_error("CreateFileW", path);
    return h;
}

// Reads (and with `hash`, hashes) every file of `paths` whose index is
// `first` modulo `step`.
void read_files(const std::vector<std::string>& paths, std::size_t first, std::size_t step, bool hash) {
    std::vector<char> buf(1 << 20);
    for (std::size_t i = first; i < paths.size(); i += step) {
        win::unique_file h = open_read(paths[i]);
        win::Sha256 sha(paths[i]);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(h.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
                win::throw_last_error("ReadFile", paths[i]);
            if (got == 0) break;
            if (hash) sha.update(buf.data(), got);
        }
        if (hash) sha.finish();
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: delta_phase_probe.exe INSTALL_DIR\n");
        return 2;
    }
    try {
        const std::string folder = win::absolute(narrow(argv[1]));
        const SwapPlace place = swap_place(folder);
        const std::string scratch = folder + ".~probe-links";
        remove_tree(place.staging, 2);
        remove_tree(scratch, 2);

        double t = now_s();
        if (!packaged_resource_dir()) {
            std::fprintf(stderr, "delta_phase_probe: this executable carries no data files\n");
            return 2;
        }
        report("unpack_overlay", t);

        t = now_s();
        const Package payload = Package::load();
        const DeltaManifest& delta = payload.delta();
        report("load", t);

        t = now_s();
        check_delta_base(delta, place);
        report("check_base", t);

        t = now_s();
        const std::string patches = payload.delta_patches();
        report("read_patches", t);

        win::create_dirs(place.staging);
        t = now_s();
        extract_package([&payload] { return payload.package(); }, place.staging, nullptr);
        report("extract", t);

        t = now_s();
        assemble_delta(delta, patches, place, nullptr, 0, 1);
        report("assemble", t);

        t = now_s();
        empty_tree_in_parallel(place.staging);
        remove_tree(place.staging, 2);
        report("remove_staging", t);

        std::vector<std::string> same, same_names;
        std::uint64_t same_bytes = 0;
        std::vector<const DeltaFile*> patched;
        for (const DeltaFile& f : delta.files) {
            if (f.from == DeltaSource::same) {
                same.push_back(join_path(folder, checked_member_path(f.base)));
                same_names.push_back(f.name);
                same_bytes += f.base_size;
            } else if (f.from == DeltaSource::patch) {
                patched.push_back(&f);
            }
        }

        t = now_s();
        for (const std::string& p : same) {
            win::unique_file h = open_read(p);
            FILE_ATTRIBUTE_TAG_INFO tag{};
            LARGE_INTEGER size{};
            if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
                !GetFileSizeEx(h.get(), &size))
                win::throw_last_error("GetFileInformationByHandleEx", p);
        }
        report("open_only", t);

        // What the same opens cost with GetFileInformationByHandle (which
        // Wine answers with the volume's serial number and the file's name).
        t = now_s();
        for (const std::string& p : same) {
            win::unique_file h = open_read(p);
            BY_HANDLE_FILE_INFORMATION info{};
            if (!GetFileInformationByHandle(h.get(), &info)) win::throw_last_error("GetFileInformationByHandle", p);
        }
        report("open_by_handle_info", t);

        // The installation's folders listed instead (names, attributes, sizes).
        t = now_s();
        std::size_t listed = 0;
        for (std::vector<std::string> todo{folder}; !todo.empty();) {
            const std::string dir = todo.back();
            todo.pop_back();
            WIN32_FIND_DATAW fd;
            win::unique_find h(FindFirstFileExW(win::long_path(join_path(dir, "*")).c_str(), FindExInfoBasic, &fd,
                                                FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
            if (!h) win::throw_last_error("FindFirstFileExW", dir);
            do {
                const std::wstring name = fd.cFileName;
                if (name == L"." || name == L"..") continue;
                ++listed;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) todo.push_back(join_path(dir, narrow(name)));
            } while (FindNextFileW(h.get(), &fd));
        }
        report("list_tree", t);

        t = now_s();
        read_files(same, 0, 1, false);
        report("read_only", t);

        t = now_s();
        read_files(same, 0, 1, true);
        report("hash_1thread", t);

        t = now_s();
        {
            std::thread other([&] { read_files(same, 1, 2, true); });
            read_files(same, 0, 2, true);
            other.join();
        }
        report("hash_2threads", t);

        std::vector<std::string> links;
        for (const std::string& name : same_names) {
            links.push_back(join_path(scratch, checked_member_path(name)));
            win::create_dirs(parent_path(links.back()));
        }
        t = now_s();
        for (std::size_t i = 0; i < same.size(); ++i)
            if (!CreateHardLinkW(win::long_path(links[i]).c_str(), win::long_path(same[i]).c_str(), nullptr))
                win::throw_last_error("CreateHardLinkW", links[i]);
        report("links", t);

        t = now_s();
        for (const std::string& l : links) win::create_dirs(parent_path(l));
        report("dirs", t);
        empty_tree_in_parallel(scratch);
        remove_tree(scratch, 2);

        t = now_s();
        for (const DeltaFile* f : patched) {
            const std::string base = win::read_file(join_path(folder, checked_member_path(f->base)));
            // Hashed once, as the setup does.
            const std::string digest = win::sha256(base);
            if (win::digest_hex(digest) != f->base_sha256) throw std::runtime_error("base changed: " + f->base);
            std::string result;
            apply_lzma_patch(base, digest, std::string_view(patches).substr(f->patch_offset, f->patch_size),
                             DELTA_WINDOWED_FILE_LIMIT, [](std::string_view b) { return win::sha256(b); }, result);
        }
        report("patches", t);

        std::printf("phase same_files %zu\nphase same_mb %.1f\nphase patched_files %zu\n", same.size(),
                    static_cast<double>(same_bytes) / 1e6, patched.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "delta_phase_probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
