// Shortcuts through IShellLinkW and IPersistFile: the same .lnk files the
// shell's own automation object writes.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/windows/com_error_win.h"
#include "installer/engine/core/validate.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/log.h"
#include "installer/windows/shortcuts.h"

namespace kes {

namespace {

using win::check_hr;

std::string known_folder(REFKNOWNFOLDERID id, std::string_view what) {
    PWSTR p = nullptr;
    // The folder may not exist yet; creating it is the caller's job.
    HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &p);
    std::string out = SUCCEEDED(hr) && p ? narrow(p) : std::string();
    ::CoTaskMemFree(p);
    check_hr(hr, "SHGetKnownFolderPath", what);
    if (out.empty()) throw win::OsError(ERROR_PATH_NOT_FOUND, "SHGetKnownFolderPath", what);
    return out;
}

// The link object is registered for both apartment kinds, so the quiet road
// joins the multithreaded apartment: a single-threaded one would create a
// hidden window for its messages, and a process's first window makes Wine
// start its desktop process (about 0.2 s, and 20 ms when it already runs). A
// thread already in an apartment (the wizard's worker) keeps its own.
win::com_ptr<IShellLinkW> new_link() {
    win::com_ptr<IShellLinkW> link;
    check_hr(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW), link.put_void()),
          "CoCreateInstance(ShellLink)");
    return link;
}

win::com_ptr<IPersistFile> persist(const win::com_ptr<IShellLinkW>& link) {
    auto file = link.query<IPersistFile>();
    if (!file) throw win::com_error(E_NOINTERFACE, "QueryInterface(IPersistFile)");
    return file;
}

// Where a link leads: its target and its working folder, each only when it
// reads as an absolute path. Wine's link object gives no target (or a stray
// character) for one longer than MAX_PATH, while the working folder, a text
// of its own, comes back whole.
struct LinkPlaces {
    std::optional<std::string> target;
    std::optional<std::string> working_dir;
};

// nullopt when the file cannot be read as a link.
std::optional<LinkPlaces> link_places(const std::string& path) {
    auto link = new_link();
    auto file = persist(link);
    if (FAILED(file->Load(widen(path).c_str(), STGM_READ))) return std::nullopt;
    auto absolute = [](const wchar_t* text) -> std::optional<std::string> {
        std::string s = narrow(text);
        if (s.empty() || !is_absolute(s)) return std::nullopt;
        return s;
    };
    LinkPlaces out;
    wchar_t buf[MAX_PATH * 4] = {};
    if (SUCCEEDED(link->GetPath(buf, static_cast<int>(std::size(buf)), nullptr, 0))) out.target = absolute(buf);
    wchar_t dir[MAX_PATH * 4] = {};
    if (SUCCEEDED(link->GetWorkingDirectory(dir, static_cast<int>(std::size(dir))))) out.working_dir = absolute(dir);
    return out;
}

// A shortcut belongs to the installation in `install_dir` when its target
// lies there; when no target can be read, when its working folder does; and
// when neither can be read, or the file is no link at all: it carries our
// name and starts nothing else.
bool points_into(const std::string& path, const std::string& install_dir) {
    const std::optional<LinkPlaces> places = link_places(path);
    if (!places) return true;
    if (places->target) return same_or_inside(*places->target, install_dir);
    if (places->working_dir) return same_or_inside(*places->working_dir, install_dir);
    return true;
}

}  // namespace

ShortcutFolders shell_shortcut_folders() {
    return {known_folder(FOLDERID_Programs, "Programs"), known_folder(FOLDERID_Desktop, "Desktop")};
}

std::vector<std::string> shortcut_paths(const ShortcutFolders& folders, bool desktop) {
    std::vector<std::string> out{join_path(folders.programs, SHORTCUT_NAME)};
    if (desktop) out.push_back(join_path(folders.desktop, SHORTCUT_NAME));
    return out;
}

std::vector<std::string> shortcut_paths(bool desktop) { return shortcut_paths(shell_shortcut_folders(), desktop); }

std::vector<std::string> create_shortcuts(const std::string& install_dir, bool desktop,
                                          const ShortcutFolders& folders) {
    win::com_scope com(COINIT_MULTITHREADED);  // no apartment window (see new_link)
    const std::wstring exe = widen(join_path(install_dir, EXE_NAME));
    const std::wstring dir = widen(install_dir);
    const std::wstring description = widen(APP_NAME);
    std::vector<std::string> written;
    for (const auto& path : shortcut_paths(folders, desktop)) {
        win::create_dirs(parent_path(path));
        auto link = new_link();
        auto file = persist(link);
        const std::wstring wpath = widen(path);
        // An existing shortcut is rewritten, not replaced: what we do not set
        // (arguments, hot key, window state) stays as the user left it. One
        // that cannot be read is written anew.
        if (win::is_file(path) && FAILED(file->Load(wpath.c_str(), STGM_READWRITE))) {
            link = new_link();
            file = persist(link);
        }
        check_hr(link->SetPath(exe.c_str()), "IShellLinkW::SetPath", path);
        check_hr(link->SetWorkingDirectory(dir.c_str()), "IShellLinkW::SetWorkingDirectory", path);
        check_hr(link->SetIconLocation(exe.c_str(), 0), "IShellLinkW::SetIconLocation", path);
        check_hr(link->SetDescription(description.c_str()), "IShellLinkW::SetDescription", path);
        check_hr(file->Save(wpath.c_str(), TRUE), "IPersistFile::Save", path);
        written.push_back(path);
    }
    return written;
}

std::vector<std::string> create_shortcuts(const std::string& install_dir, bool desktop) {
    return create_shortcuts(install_dir, desktop, shell_shortcut_folders());
}

std::vector<std::string> remove_shortcuts(const std::optional<std::string>& install_dir,
                                          const ShortcutFolders& folders) {
    win::com_scope com(COINIT_MULTITHREADED);  // no apartment window (see new_link)
    new_link();  // without the shell's link object nothing can be judged: the caller hears of it
    std::vector<std::string> removed;
    // Both places, whatever was chosen when installing.
    for (const auto& path : shortcut_paths(folders, true)) {
        if (!win::is_file(path)) continue;
        // A shortcut of another installation of the application survives,
        // whatever the length of the folders involved.
        if (install_dir && !points_into(path, *install_dir)) continue;
        if (::DeleteFileW(win::long_path(path).c_str())) {
            removed.push_back(path);
        } else {
            const DWORD err = ::GetLastError();
            log("kısayol silinemedi " + path + ": " + win::error_text(err));
        }
    }
    return removed;
}

std::vector<std::string> remove_shortcuts(const std::optional<std::string>& install_dir) {
    return remove_shortcuts(install_dir, shell_shortcut_folders());
}

}  // namespace kes
