// Test helper standing in for the application: creates the named mutex given
// as its only argument, then sleeps until it is ended (at most a minute).
#include <windows.h>
#include <shellapi.h>

int main() {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    HANDLE mutex = nullptr;
    if (argv && argc > 1) mutex = ::CreateMutexW(nullptr, FALSE, argv[1]);
    ::Sleep(60000);
    if (mutex) ::CloseHandle(mutex);
    ::LocalFree(argv);
    return 0;
}
