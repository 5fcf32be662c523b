// delete_probe: what deleting a tree's files costs under Wine by itself, with
// nothing of the setup around it, on one thread or several.
//
//     delete_probe.exe FOLDER THREADS
//
// Lists every file under FOLDER first (not timed), then deletes them with one
// DeleteFileW each, THREADS threads taking the next file from a shared list,
// and then removes the emptied folders. Prints one line:
//
//     delete_probe files=<n> threads=<t> delete_s=<s> failed=<n>
//
// delete_s covers the files only. It is the lower bound of any uninstaller's
// removal under Wine, where every deletion is a request that the single
// wineserver thread carries out in turn; bench/run.sh runs it over the files of
// the package, written out first as they are before an uninstall.
#include <windows.h>

#include "bench/probe_clock_win.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

void collect(const std::wstring& dir, std::vector<std::wstring>& files, std::vector<std::wstring>& dirs) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = dir + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            collect(path, files, dirs);
        else
            files.push_back(path);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    dirs.push_back(dir);  // after everything below it
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: delete_probe.exe FOLDER THREADS\n");
        return 2;
    }
    const std::wstring root = std::wstring(L"\\\\?\\") + argv[1];
    const int threads = std::max(1, _wtoi(argv[2]));
    std::vector<std::wstring> files, dirs;
    collect(root, files, dirs);

    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    const double t0 = now_s();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&] {
            for (std::size_t k = next++; k < files.size(); k = next++) {
                if (!DeleteFileW(files[k].c_str())) ++failed;
            }
        });
    }
    for (std::thread& t : pool) t.join();
    const double t1 = now_s();
    for (const std::wstring& dir : dirs) RemoveDirectoryW(dir.c_str());

    std::printf("delete_probe files=%zu threads=%d delete_s=%.3f failed=%d\n", files.size(), threads, t1 - t0,
                failed.load());
    return failed.load() == 0 ? 0 : 1;
}
