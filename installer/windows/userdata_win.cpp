// The user data folder, its settings file and the legacy folders on disk.
#include <windows.h>

#include <exception>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/windows/userdata.h"

namespace kes {

namespace {

// Only the presence of this entry counts; its content is not read.
constexpr char MIGRATION_MARKER[] = ".migrated_to";

std::string settings_in(const std::string& data_dir) {
    return join_path(join_path(data_dir, "config"), "user_settings.json");
}

}  // namespace

// Walks the tree with a list of folders still to visit instead of recursion, and stops at the
// first entry that is not a folder.
bool has_files(const std::string& folder) {
    std::wstring root = win::long_path(folder);
    const DWORD attrs = ::GetFileAttributesW(root.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = ::GetLastError();
        // Only these two errors prove that the folder is missing. Any other, such as access
        // denied, counts as holding files.
        return !(err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND);
    }
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Each search pattern adds its own backslash, so "C:\a\" is cut to "C:\a" and searched as
    // "C:\a\*".
    if (!root.empty() && root.back() == L'\\') root.pop_back();
    std::vector<std::wstring> pending{std::move(root)};
    while (!pending.empty()) {
        const std::wstring dir = std::move(pending.back());
        pending.pop_back();
        WIN32_FIND_DATAW fd;
        win::unique_find h(::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                              nullptr, 0));
        if (!h) return true;  // cannot be examined: in doubt it holds files
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
            // A linked folder is not walked into: its content lives elsewhere,
            // and a link back up would never end.
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) pending.push_back(dir + L"\\" + name);
        } while (::FindNextFileW(h.get(), &fd));
        // FindNextFileW returns false both at the end and on an error, and only the last error
        // tells them apart. It has to be read before the find handle is closed at the end of this
        // pass, as another call could change it.
        if (::GetLastError() != ERROR_NO_MORE_FILES) return true;
    }
    return false;
}

// The order of LEGACY_APP_IDS is kept, and callers rely on it: legacy_migration_pending() takes
// the first entry, and existing_language() tries them in turn.
std::vector<std::string> pending_legacy_user_dirs() {
    std::vector<std::string> out;
    const std::string base = local_appdata();
    for (auto id : brand::LEGACY_APP_IDS) {
        const std::string dir = join_path(base, id);
        if (has_files(dir) && !win::exists(join_path(dir, MIGRATION_MARKER))) out.push_back(dir);
    }
    return out;
}

std::optional<std::string> legacy_migration_pending() {
    if (has_files(user_data_dir())) return std::nullopt;
    auto pending = pending_legacy_user_dirs();
    if (pending.empty()) return std::nullopt;
    return pending.front();
}

// False does not have to mean a failure: it also covers an unsupported language, a settings file
// already there and a legacy folder still waiting. The inner try logs what goes wrong while
// writing; the outer one silently catches the rest, including an exception from logging.
bool preseed_language(std::string_view lang) {
    try {
        const std::string code = normalize(lang);
        if (code.empty()) return false;
        const std::string path = user_settings_path();
        // The application's settings are never overwritten: an update keeps the user's language.
        if (win::exists(path)) return false;
        if (auto legacy = legacy_migration_pending()) {
            log("dil ön ayarı yazılmadı: eski kullanıcı klasörü taşınmayı bekliyor (" + *legacy + ")");
            return false;
        }
        try {
            win::create_dirs(parent_path(path));
            const std::string text = settings_seed_text(code);
            // CREATE_NEW: a settings file the application wrote meanwhile wins.
            win::unique_file f(::CreateFileW(win::long_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!f) {
                // Losing the race to the application is a normal outcome and is not logged; other
                // errors are thrown to the handler below, which logs them.
                if (::GetLastError() == ERROR_FILE_EXISTS) return false;
                win::throw_last_error("CreateFileW", path);
            }
            try {
                win::write_all(f.get(), text, path);
            } catch (const win::OsError&) {
                // The file was opened without sharing, so it must be closed before it can be
                // deleted.
                f.reset();
                // A half-written file would be taken for the application's own broken settings.
                ::DeleteFileW(win::long_path(path).c_str());
                // Passed on to the handler below, so a failed write is logged like a failed
                // creation.
                throw;
            }
            return true;
        } catch (const std::exception& e) {
            log(std::string("dil ön ayarı yazılamadı: ") + e.what());
            return false;
        }
    } catch (...) {
        return false;
    }
}

// The current settings come first, then the pending legacy folders. A file that is missing,
// unreadable or without a supported language does not end the search; the first usable code wins.
std::string existing_language() {
    std::vector<std::string> candidates{user_settings_path()};
    for (const auto& dir : pending_legacy_user_dirs()) candidates.push_back(settings_in(dir));
    for (const auto& path : candidates) {
        try {
            if (!win::is_file(path)) continue;
            if (auto code = ui_language_of(win::read_file(path, win::OWN_FILE_LIMIT)); !code.empty()) return code;
        } catch (...) {
            // unreadable: the next candidate decides
        }
    }
    return {};
}

// Each source is asked only when those before it gave no code. A request for the unsupported "pt"
// is therefore passed over without an error, and the application's own setting decides next.
std::string initial_language(const std::string& requested) {
    if (auto code = normalize(requested); !code.empty()) return code;
    try {
        if (auto code = existing_language(); !code.empty()) return code;
    } catch (...) {
    }
    // An exception counts as no answer here too, so the default language is still reached.
    try {
        if (auto code = windows_language(); !code.empty()) return code;
    } catch (...) {
    }
    return std::string(DEFAULT_LANG);
}

}  // namespace kes
