// start_probe: what a Wine process start costs, by what the program imports.
//
//     start_probe.exe ROUNDS PROGRAM [PROGRAM...] [-- ARGS...]
//
// Starts each PROGRAM in turn, ROUNDS times over (alternating, so that a busy
// machine weighs on each alike), and waits for it to end; prints one line per
// program with the median, minimum and maximum time from CreateProcess to the
// end of the process:
//
//     start <name> median=<s> min=<s> max=<s> rounds=<n>
//
// The programs it is meant for are start_probe_plain.exe (kernel32 and the C
// runtime only) and start_probe_gui.exe (the window, shell and COM libraries
// the setup imports as well), both of which end at once; the setup programs
// themselves can be measured alike (ARGS after -- go to every program).
#include <windows.h>

#include "bench/probe_clock_win.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double run_once(const std::wstring& program, const std::wstring& args) {
    std::wstring cmd = L"\"" + program + L"\"" + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const double t0 = now_s();
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "start_probe: cannot start %ls (%lu)\n", program.c_str(), GetLastError());
        return -1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    const double t = now_s() - t0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return t;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: start_probe.exe ROUNDS PROGRAM [PROGRAM...] [-- ARGS...]\n");
        return 2;
    }
    const int rounds = _wtoi(argv[1]);
    std::vector<std::wstring> programs;
    std::wstring args;
    int i = 2;
    for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) programs.push_back(argv[i]);
    for (++i; i < argc; ++i) args += L" \"" + std::wstring(argv[i]) + L"\"";
    std::vector<std::vector<double>> times(programs.size());
    for (const auto& p : programs) run_once(p, args);  // warm the file cache
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const double t = run_once(programs[k], args);
            if (t < 0) return 1;
            times[k].push_back(t);
        }
    for (std::size_t k = 0; k < programs.size(); ++k) {
        auto& v = times[k];
        std::sort(v.begin(), v.end());
        const std::wstring& p = programs[k];
        const std::wstring name = p.substr(p.find_last_of(L"\\/") + 1);
        std::printf("start %ls median=%.3f min=%.3f max=%.3f rounds=%d\n", name.c_str(), v[v.size() / 2], v.front(),
                    v.back(), rounds);
    }
    return 0;
}
