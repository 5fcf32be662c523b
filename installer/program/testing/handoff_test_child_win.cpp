// Stands in for the uninstaller's temporary copy in the hand-off tests: writes
// down how it was started, may write a code into the result file named on its
// command line, then stays for a while and ends with a chosen code.
//
//   KES_CHILD_REPORT    file to write the report to (UTF-8, one item a line:
//                       "cwd=<folder>", then "arg=<argument>" for each argument
//                       as CommandLineToArgvW splits the command line)
//   KES_CHILD_RESULT    code to write into the --result-file= path
//   KES_CHILD_STAY_MS   milliseconds to stay before ending
//   KES_CHILD_EXIT      exit code
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring env(const wchar_t* name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    return n && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void write_file(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(h);
}

}  // namespace

int wmain() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring result_file;
    const std::wstring flag = L"--result-file=";
    for (int i = 1; i < argc; ++i)
        if (std::wstring(argv[i]).rfind(flag, 0) == 0) result_file = std::wstring(argv[i]).substr(flag.size());

    const std::wstring report = env(L"KES_CHILD_REPORT");
    if (!report.empty()) {
        wchar_t cwd[MAX_PATH + 1];
        DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, cwd);
        std::string text = "cwd=" + utf8(std::wstring(cwd, n)) + "\n";
        for (int i = 1; i < argc; ++i) text += "arg=" + utf8(argv[i]) + "\n";
        write_file(report, text);
    }
    const std::wstring result = env(L"KES_CHILD_RESULT");
    if (!result.empty() && !result_file.empty()) write_file(result_file, utf8(result));
    const std::wstring stay = env(L"KES_CHILD_STAY_MS");
    if (!stay.empty()) Sleep(static_cast<DWORD>(_wtoi(stay.c_str())));
    LocalFree(argv);
    const std::wstring code = env(L"KES_CHILD_EXIT");
    return code.empty() ? 0 : _wtoi(code.c_str());
}
