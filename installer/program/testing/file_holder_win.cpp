// kes_file_holder FILE READY_FILE SECONDS
// Opens FILE for reading without delete or write sharing (as a program that
// uses the file would), creates READY_FILE once it holds it, and keeps holding
// it until SECONDS have passed or READY_FILE has been deleted. Exit code 0, or
// 2 when FILE cannot be opened.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    HANDLE h = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    const long long until = static_cast<long long>(GetTickCount64()) + 1000LL * _wtoi(argv[3]);
    while (static_cast<long long>(GetTickCount64()) < until &&
           GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES)
        Sleep(100);
    CloseHandle(h);
    return 0;
}
