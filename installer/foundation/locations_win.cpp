#include <windows.h>
#include <shlobj.h>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/error_win.h"
#include "installer/base/random_name.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/foundation/overlay.h"
#include "installer/foundation/setup_error.h"

namespace kes {

std::string profile_dir() {
    if (auto v = env_get("USERPROFILE"); v && !v->empty()) return *v;
    PWSTR p = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &p))) out = narrow(p);
    CoTaskMemFree(p);
    return out;
}

std::string temp_dir() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    std::string s = n ? narrow(std::wstring_view(buf, n)) : std::string("C:\\Windows\\Temp\\");
    return strip_trailing_seps(s);
}

void require_usable_temp_dir() {
    const std::string tmp = temp_dir();
    if (!win::is_dir(tmp)) {
        log("geçici klasör yok ya da bir klasör değil: " + tmp);
        throw temp_folder_unusable(tmp);
    }
    // Written to as every run will write to it: a new file, gone when closed.
    const std::string probe = join_path(tmp, APP_ID + "-probe-" + random_name() + ".tmp");
    win::unique_file h(CreateFileW(win::long_path(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!h) {
        const DWORD code = GetLastError();
        // Another file at a random name is no fault of the folder.
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return;
        SetupError failure = temp_folder_unusable(tmp);
        failure.context() = context_of(win::OsError(code, "CreateFileW", probe));
        throw failure;
    }
}

bool is_packaged_run() {
    try {
        return packaged_resource_dir().has_value();
    } catch (...) {
        return true;  // it carries data files, even if they could not be unpacked
    }
}

std::optional<std::string> self_exe() {
    if (!is_packaged_run()) return std::nullopt;
    std::string path = win::module_path();
    // Resolve links and short names, so that comparisons with the installation
    // folder see the same text the file system would.
    win::unique_file h(CreateFileW(win::long_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h) {
        wchar_t buf[4096];
        DWORD n = GetFinalPathNameByHandleW(h.get(), buf, 4096, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n > 0 && n < 4096) {
            std::string s = narrow(std::wstring_view(buf, n));
            if (s.rfind("\\\\?\\UNC\\", 0) == 0) s = "\\\\" + s.substr(8);
            else if (s.rfind("\\\\?\\", 0) == 0) s = s.substr(4);
            return s;
        }
    }
    std::wstring w = widen(path);
    std::wstring lng(4096, L'\0');
    DWORD n = GetLongPathNameW(w.c_str(), lng.data(), 4096);
    if (n > 0 && n < 4096) return narrow(std::wstring_view(lng.data(), n));
    return path;
}

bool is_uninstaller_build() {
    if (!is_packaged_run()) return false;
    try {
        // What the executable carries decides, never what the folder holds now.
        return data_file_exists(join_path(resource_dir(), UNINSTALLER_FLAG));
    } catch (...) {
        return false;
    }
}

}  // namespace kes
