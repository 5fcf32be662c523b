// Stands in for the installed application in the launch test: writes how it
// was started (command line, working folder, console, environment) as UTF-16
// lines into the file named by KES_LAUNCH_TEST_OUT, then ends.
#include <windows.h>

#include <string>

int wmain() {
    wchar_t out[4096];
    if (!GetEnvironmentVariableW(L"KES_LAUNCH_TEST_OUT", out, 4096)) return 2;
    std::wstring text = L"cmd=" + std::wstring(GetCommandLineW()) + L"\n";
    wchar_t cwd[4096];
    GetCurrentDirectoryW(4096, cwd);
    text += L"cwd=" + std::wstring(cwd) + L"\n";
    text += L"console=" + std::wstring(GetConsoleWindow() ? L"1" : L"0") + L"\n";
    wchar_t* env = GetEnvironmentStringsW();
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) text += L"env=" + std::wstring(p) + L"\n";
    FreeEnvironmentStringsW(env);
    // Written aside and renamed, so the test never reads half of it.
    const std::wstring tmp = std::wstring(out) + L".tmp";
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 3;
    DWORD n = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &n, nullptr);
    CloseHandle(h);
    return MoveFileExW(tmp.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
