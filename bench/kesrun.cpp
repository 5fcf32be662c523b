// kesrun: runs one program and reports, for the program and every process it
// starts, the whole-process wall time and the peak working set.
//
//     kesrun.exe PROGRAM [ARGS...]
//     kesrun.exe --cmdline "COMMAND LINE"
//
// The second form hands COMMAND LINE to CreateProcess as it is (a registered
// uninstall command, say).
//
// Prints one line on stdout:
//
//     kesrun exit=<code> main_s=<s> tree_s=<s> peak_main_mb=<MB> peak_tree_mb=<MB> procs=<n> job_s=<s>
//
// The tree is a job object: every process PROGRAM starts joins it, and its
// completion port reports each one's start and end. Wine's own helpers that
// join it too (the desktop process explorer.exe, which lingers about a second
// after the last window program, and the like: executables in the Windows
// folder) are alike for every program measured and are left out of tree_s,
// peak_tree_mb and procs; job_s is the end of the whole job, helpers included
// (-1 when a helper outlived the program by more than 3 s: kesrun does not
// wait for it).
//
// main_s: from CreateProcess to the end of PROGRAM; tree_s: to the end of the
// last process of the tree (an uninstaller that hands over to a copy of itself
// in %TEMP% is done only then). peak_main_mb: PeakWorkingSetSize of PROGRAM;
// peak_tree_mb: the largest PeakWorkingSetSize of a process of the tree
// (MB = 2^20 bytes). Wine answers PeakWorkingSetSize only for a live process
// (it is the VmHWM of its Unix process), so each process is sampled every
// 20 ms and as its end is reported; as a high-water mark it can only be
// missed by growth in a process's last 20 ms. Times are good to about 20 ms.
//
// Exit code: PROGRAM's own, or 125 when kesrun itself failed.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "installer/base/handle_win.h"

namespace {

using kes::win::unique_handle;

// One argument, quoted by the rules CommandLineToArgvW and the C runtime read.
std::wstring quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++slashes;
            ++i;
        }
        if (i == arg.size()) {
            out.append(slashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(slashes * 2 + 1, L'\\');
        } else {
            out.append(slashes, L'\\');
        }
        out += arg[i];
    }
    out += L'"';
    return out;
}

struct Proc {
    unique_handle h;
    SIZE_T peak = 0;
    bool ended = false;
    std::wstring image;
    double started = 0, end = -1;
};

void sample(Proc& p) {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    if (p.h && GetProcessMemoryInfo(p.h.get(), &pmc, sizeof pmc)) p.peak = std::max(p.peak, pmc.PeakWorkingSetSize);
}

// The executable's path of a live process ("" when it cannot be read yet).
std::wstring image_of(DWORD pid) {
    unique_handle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    wchar_t image[MAX_PATH * 4];
    DWORD len = static_cast<DWORD>(std::size(image));
    if (h && QueryFullProcessImageNameW(h.get(), 0, image, &len)) return std::wstring(image, len);
    return {};
}

std::wstring fold(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

double seconds_since(const LARGE_INTEGER& t0, const LARGE_INTEGER& freq) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart);
}

int fail(const char* what) {
    std::fprintf(stderr, "kesrun: %s failed (error %lu)\n", what, GetLastError());
    return 125;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || (std::wstring(argv[1]) == L"--cmdline" && argc != 3)) {
        std::fprintf(stderr, "usage: kesrun.exe PROGRAM [ARGS...] | kesrun.exe --cmdline \"COMMAND LINE\"\n");
        return 125;
    }
    std::wstring cmd;
    if (std::wstring(argv[1]) == L"--cmdline") {
        cmd = argv[2];
    } else {
        for (int i = 1; i < argc; ++i) {
            if (i > 1) cmd += L' ';
            cmd += quote(argv[i]);
        }
    }

    unique_handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return fail("CreateJobObjectW");
    unique_handle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!port) return fail("CreateIoCompletionPort");
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT assoc{};
    assoc.CompletionKey = job.get();
    assoc.CompletionPort = port.get();
    if (!SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &assoc, sizeof assoc))
        return fail("SetInformationJobObject");

    LARGE_INTEGER freq, t0;
    QueryPerformanceFrequency(&freq);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    QueryPerformanceCounter(&t0);
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return fail("CreateProcessW");
    unique_handle main_thread(pi.hThread);
    std::map<DWORD, Proc> procs;
    procs[pi.dwProcessId].h.reset(pi.hProcess);
    if (!AssignProcessToJobObject(job.get(), pi.hProcess)) {
        TerminateProcess(pi.hProcess, 125);
        return fail("AssignProcessToJobObject");
    }
    ResumeThread(pi.hThread);

    wchar_t windir[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(windir, MAX_PATH);
    const std::wstring sysdir = fold(std::wstring(windir, n < MAX_PATH ? n : 0) + L"\\");
    auto is_helper = [&](DWORD pid, const Proc& p) {
        return pid != pi.dwProcessId && !p.image.empty() && fold(p.image).rfind(sysdir, 0) == 0;
    };

    double main_s = -1, tree_s = -1, programs_done = -1;
    for (;;) {
        DWORD msg = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED ov = nullptr;
        const BOOL got = GetQueuedCompletionStatus(port.get(), &msg, &key, &ov, 20);
        for (auto& [pid, p] : procs)
            if (!p.ended) sample(p);
        for (auto& [pid, p] : procs)
            if (p.image.empty() && !p.ended) p.image = image_of(pid);
        if (main_s < 0 && WaitForSingleObject(procs[pi.dwProcessId].h.get(), 0) == WAIT_OBJECT_0) {
            main_s = seconds_since(t0, freq);
            procs[pi.dwProcessId].ended = true;
            procs[pi.dwProcessId].end = main_s;
        }
        if (!got) {
            // Every message so far is handled: when no process of the program
            // is left, Wine's helpers get a few seconds to end with the job
            // (the desktop process usually ends a second after the last
            // window program), but the measurement never waits on them longer.
            const bool running = std::any_of(procs.begin(), procs.end(), [&](const auto& kv) {
                return !kv.second.ended && !is_helper(kv.first, kv.second);
            });
            if (running) {
                programs_done = -1;
            } else if (programs_done < 0) {
                programs_done = seconds_since(t0, freq);
            } else if (seconds_since(t0, freq) - programs_done > 3.0) {
                break;
            }
            continue;
        }
        const DWORD pid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(ov));
        if (msg == JOB_OBJECT_MSG_NEW_PROCESS) {
            Proc& p = procs[pid];
            if (!p.h) p.h.reset(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, pid));
            p.started = seconds_since(t0, freq);
            sample(p);
        } else if (msg == JOB_OBJECT_MSG_EXIT_PROCESS || msg == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
            auto it = procs.find(pid);
            if (it != procs.end()) {
                sample(it->second);
                it->second.ended = true;
                it->second.end = seconds_since(t0, freq);
            }
        } else if (msg == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
            tree_s = seconds_since(t0, freq);
            break;
        }
    }
    Proc& main_proc = procs[pi.dwProcessId];
    WaitForSingleObject(main_proc.h.get(), INFINITE);
    if (main_s < 0) main_s = tree_s;
    sample(main_proc);
    DWORD code = 125;
    GetExitCodeProcess(main_proc.h.get(), &code);

    // The program's tree without Wine's own helpers that join it (the desktop
    // process explorer.exe and the like): those are alike for every program.
    double program_end = main_s;
    SIZE_T tree_peak = 0;
    std::size_t programs = 0;
    for (auto& [pid, p] : procs) {
        if (is_helper(pid, p)) continue;
        ++programs;
        tree_peak = std::max(tree_peak, p.peak);
        program_end = std::max(program_end, p.end);
    }
    if (GetEnvironmentVariableW(L"KESRUN_VERBOSE", nullptr, 0) > 0) {
        for (auto& [pid, p] : procs)
            std::fprintf(stderr, "kesrun: pid %lu %ls start %.3f end %.3f peak %.1f MB\n", pid, p.image.c_str(),
                         p.started, p.end, p.peak / 1048576.0);
    }
    std::printf("kesrun exit=%lu main_s=%.3f tree_s=%.3f peak_main_mb=%.1f peak_tree_mb=%.1f procs=%zu job_s=%.3f\n",
                code, main_s, program_end, main_proc.peak / 1048576.0, tree_peak / 1048576.0, programs, tree_s);
    std::fflush(stdout);
    return static_cast<int>(code);
}
