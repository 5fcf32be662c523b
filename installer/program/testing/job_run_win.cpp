// kes_job_run [--allow-breakaway] PROGRAM [ARGUMENTS...]
// Runs PROGRAM as a deployment agent does: inside a job that kills every
// process of the job when the job is closed, and that forbids breaking away
// (with --allow-breakaway, a process may be started outside the job).
// kes_job_run --command-line TEXT
// The same with TEXT as the whole command line, unchanged, as the shell starts
// a logon command.
// Waits for PROGRAM, closes the job at once (ending whatever PROGRAM started
// and left running in it) and ends with PROGRAM's exit code; 64 for bad use,
// 65 when the job or the process cannot be made. For the end-to-end tests.
#include <windows.h>

#include <string>

namespace {

std::wstring quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int first = 1;
    const bool breakaway = argc > 1 && std::wstring(argv[1]) == L"--allow-breakaway";
    if (breakaway) ++first;
    if (argc <= first) return 64;
    std::wstring cmd;
    if (argc == first + 2 && std::wstring(argv[first]) == L"--command-line") cmd = argv[first + 1];
    else
        for (int i = first; i < argc; ++i) cmd += (i > first ? L" " : L"") + quote(argv[i]);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return 65;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (breakaway) limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) return 65;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return 65;
    if (!AssignProcessToJobObject(job, pi.hProcess)) {
        TerminateProcess(pi.hProcess, 65);
        return 65;
    }
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 65;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(job);  // the agent is done: whatever is left in the job ends now
    return static_cast<int>(code);
}
