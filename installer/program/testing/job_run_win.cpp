// kes_job_run PROGRAM [ARGUMENTS...]
// Runs PROGRAM as a deployment agent does: inside a job that kills every
// process of the job when the job is closed, and that forbids breaking away.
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
    if (argc < 2) return 64;
    std::wstring cmd;
    for (int i = 1; i < argc; ++i) cmd += (i > 1 ? L" " : L"") + quote(argv[i]);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return 65;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;  // no breakaway allowed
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
