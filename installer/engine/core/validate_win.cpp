// Folder validation and path comparison on the real file system.
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/core/envexpand.h"
#include "installer/engine/core/folder_guard.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/core/sibling_tag.h"
#include "installer/engine/core/validate.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"

namespace kes {

namespace {

// The final path of an existing file or folder: links and junctions followed,
// short names expanded, without the \\?\ prefix. nullopt when it cannot be opened.
std::optional<std::string> final_path(const std::string& path) {
    // No access is asked for, so sharing modes and ACLs on the entry itself do
    // not stand in the way; backup semantics let folders open too.
    win::unique_file h(::CreateFileW(win::long_path(path).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return std::nullopt;
    std::wstring buf(512, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.assign(n + 1, L'\0');
    }
    // The final path names each component as stored; make sure no 8.3 alias survives.
    std::wstring longer(buf.size() + 1, L'\0');
    for (;;) {
        DWORD n = ::GetLongPathNameW(buf.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
        if (n == 0) break;  // keep the final path as it came
        if (n < longer.size()) {
            longer.resize(n);
            buf = std::move(longer);
            break;
        }
        longer.assign(n + 1, L'\0');
    }
    std::string out = narrow(buf);
    if (out.rfind("\\\\?\\UNC\\", 0) == 0)
        out = "\\\\" + out.substr(8);
    else if (out.rfind("\\\\?\\", 0) == 0)
        out = out.substr(4);
    return out;
}

std::optional<std::string> env_value(std::string_view name) {
    auto v = env_get(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

// Creates and removes a uniquely named empty file in `dir`; true when all of it worked.
bool write_probe(const std::string& dir) {
    static constexpr char CHARS[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    std::random_device rd;
    std::uniform_int_distribution<int> pick(0, sizeof CHARS - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".ke_setup_";
        for (int i = 0; i < 8; ++i) name += CHARS[pick(rd)];
        std::wstring path = win::long_path(join_path(dir, name));
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD err = ::GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;  // name taken
            return false;  // access denied and the like: no second try
        }
        bool closed = ::CloseHandle(h) != 0;
        bool deleted = ::DeleteFileW(path.c_str()) != 0;
        return closed && deleted;
    }
    return false;
}

// Total free bytes of the volume holding `dir`; 0 when they cannot be read.
std::uint64_t free_bytes(const std::string& dir) {
    ULARGE_INTEGER avail{}, total{}, total_free{};
    std::wstring p = win::long_path(dir);
    if (p.empty() || p.back() != L'\\') p += L'\\';
    if (::GetDiskFreeSpaceExW(p.c_str(), &avail, &total, &total_free)) return total_free.QuadPart;
    return 0;
}

// Where the system keeps the folders a setup must never take (folder
// redirection, a synchronised Documents folder), which need not be where the
// environment says. Asked of the shell once per process: the answers do not
// change while the setup runs, and the thirty-odd lookups cost more under Wine
// than the rest of a check (about 17 ms against 13), which every install,
// update and uninstall makes several times.
const std::vector<std::string>& known_folders() {
    static const std::vector<std::string> folders = [] {
        static const KNOWNFOLDERID* const KNOWN[] = {
            &FOLDERID_Profile,        &FOLDERID_Desktop,          &FOLDERID_Documents,
            &FOLDERID_Downloads,      &FOLDERID_Pictures,         &FOLDERID_Music,
            &FOLDERID_Videos,         &FOLDERID_RoamingAppData,   &FOLDERID_LocalAppData,
            &FOLDERID_LocalAppDataLow, &FOLDERID_UserProgramFiles, &FOLDERID_ProgramFiles,
            &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesX64,  &FOLDERID_ProgramFilesCommon,
            &FOLDERID_ProgramFilesCommonX86, &FOLDERID_Windows,     &FOLDERID_System,
            &FOLDERID_SystemX86,      &FOLDERID_ProgramData,      &FOLDERID_Public,
            &FOLDERID_PublicDesktop,  &FOLDERID_PublicDocuments,  &FOLDERID_UserProfiles,
            &FOLDERID_StartMenu,      &FOLDERID_Programs,         &FOLDERID_Startup,
            &FOLDERID_CommonStartMenu, &FOLDERID_CommonPrograms,  &FOLDERID_Favorites,
            &FOLDERID_Links,          &FOLDERID_SavedGames,       &FOLDERID_Contacts,
            &FOLDERID_SkyDrive,       &FOLDERID_Templates,        &FOLDERID_Fonts,
        };
        std::vector<std::string> out;
        for (const KNOWNFOLDERID* id : KNOWN) {
            PWSTR path = nullptr;
            if (SUCCEEDED(::SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path && *path)
                out.push_back(narrow(path));
            ::CoTaskMemFree(path);
        }
        return out;
    }();
    return folders;
}

// The names that mean this machine: asked for by every comparable form (some
// fifty per guard check, one per running process in the process list), and
// each read of the DNS names can take milliseconds, so they are read once per
// process; they change only when the machine restarts.
const std::vector<std::string>& machine_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out{"localhost", "127.0.0.1", "0--1.ipv6-literal.net"};
        for (COMPUTER_NAME_FORMAT format : {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified}) {
            wchar_t buf[256];
            DWORD n = 256;
            if (::GetComputerNameExW(format, buf, &n) && n > 0) out.push_back(narrow(std::wstring_view(buf, n)));
        }
        return out;
    }();
    return names;
}

// True when the setup's own backup folder stands beside `folder`, or beside
// the folder it resolves to when it is a link (where an update through the
// link makes it). An update cut short while it moved the new entries in leaves
// the installation folder with some of them alone (no marker, no _internal)
// and the old version in that backup: the install puts it right, so the folder
// must not be refused before it runs.
bool update_cut_short(const std::string& folder) {
    if (is_tagged_sibling(sibling(folder, BACKUP_SUFFIX))) return true;
    if (!win::is_link(folder)) return false;
    const std::optional<std::string> target = final_path(folder);
    return target && is_tagged_sibling(sibling(*target, BACKUP_SUFFIX));
}

}  // namespace

namespace {

// What the guard needs from the real system.
class SystemPathFacts final : public PathFacts {
public:
    std::string absolute(std::string_view path) override { return win::absolute(path); }

    std::optional<std::string> final_path(const std::string& path) override { return kes::final_path(path); }

    std::vector<std::string> protected_folders() override {
        std::vector<std::string> out = known_folders();
        for (const char* name : {"SystemRoot", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
                                 "ProgramData", "PUBLIC", "USERPROFILE", "LOCALAPPDATA", "APPDATA", "TEMP"}) {
            if (auto v = env_value(name)) out.push_back(*v);
        }
        if (auto profile = env_value("USERPROFILE")) {
            for (const char* sub : {"Desktop", "Documents", "Downloads", "Pictures", "OneDrive"})
                out.push_back(join_path(*profile, sub));
        }
        if (auto local = env_value("LOCALAPPDATA")) out.push_back(join_path(*local, "Programs"));
        return out;
    }

    std::vector<std::string> windows_dirs() override {
        // An empty SystemRoot counts as unset rather than as the current directory.
        std::vector<std::string> out{env_value("SystemRoot").value_or("C:\\Windows")};
        wchar_t buf[MAX_PATH + 1];
        UINT n = ::GetSystemWindowsDirectoryW(buf, MAX_PATH + 1);
        if (n > 0 && n <= MAX_PATH) out.push_back(narrow(std::wstring_view(buf, n)));
        return out;
    }

    std::vector<std::string> local_names() override { return machine_names(); }
};

}  // namespace

std::optional<std::string> final_path_of(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    return final_path(win::absolute(path));
}

std::optional<std::string> comparable_form(std::string_view path) {
    SystemPathFacts facts;
    return comparable_form(facts, path);
}

std::string real_path(std::string_view path) {
    if (auto c = comparable_form(path)) return *c;
    return fold_case(win::absolute(path));
}

bool same_or_inside(std::string_view child, std::string_view parent) {
    auto c = comparable_form(child);
    auto p = comparable_form(parent);
    if (!c || !p) return false;
    return comparable_inside(*c, *p);
}

bool is_forbidden_dir(std::string_view path) {
    SystemPathFacts facts;
    return is_forbidden_dir(facts, path);
}

DirCheck validate_install_dir(const std::optional<std::string>& raw, std::uint64_t need_bytes,
                              bool check_writable) {
    auto refuse = [](std::string message) { return DirCheck{std::nullopt, std::move(message)}; };

    std::string text = clean_dir_text(raw.value_or(std::string()));
    if (text.empty()) return refuse(tr("Bir kurulum klasörü seçin."));

    text = expand_env_refs(text, [](std::string_view name) -> std::optional<std::string> {
        // "=C:" and the like are the system's hidden per-drive entries, not variables.
        if (name.find('=') != std::string_view::npos) return std::nullopt;
        return env_get(name);
    });
    // Recorded, shown and written into shortcuts as programs write paths:
    // the extended-length spelling names the same folder.
    text = plain_form(text);
    if (!is_absolute(text)) return refuse(tr("Klasör yolu tam (mutlak) bir yol olmalıdır."));
    if (has_trimmed_component(text))
        return refuse(tr("Klasör adları nokta ya da boşlukla bitemez. Başka bir klasör seçin."));
    if (has_unusable_name(text))
        return refuse(tr("Windows bu klasör adına izin vermiyor: adda < > : \" | ? * ya da bir denetim karakteri "
                         "var veya ad CON, NUL gibi bir aygıt adı. Başka bir klasör seçin."));

    const std::string folder = win::absolute(text);
    if (is_forbidden_dir(folder))
        return refuse(tr("Bu klasör kullanılamaz: bir sürücünün kökü ya da sistem klasörü."));

    const std::string user_data = user_data_dir();
    if (same_or_inside(folder, user_data) || same_or_inside(user_data, folder))
        return refuse(tr("Program, kullanıcı verilerinin tutulduğu klasöre kurulamaz. Başka bir klasör seçin."));

    if (win::exists(folder)) {
        const std::string not_ours = tr("Bu klasör boş değil ve bir {name} kurulumu değil. Başka bir klasör seçin.");
        if (!win::is_dir(folder)) return refuse(not_ours);
        bool has_entries = true;  // a folder that cannot be listed is not known to be empty
        try {
            has_entries = !win::list_dir(folder).empty();
        } catch (const std::exception&) {
        }
        if (has_entries && !looks_installed(folder) && !update_cut_short(folder)) return refuse(not_ours);
    }

    if (check_writable) {
        // A folder that does not exist yet is judged by its nearest existing ancestor.
        std::string probe = folder;
        while (!win::is_dir(probe)) {
            std::string parent = parent_path(probe);
            if (parent == probe) break;
            probe = std::move(parent);
        }
        if (!write_probe(probe))
            return refuse(tr("Bu klasöre yazılamıyor. Yönetici izni gerektirmeyen bir klasör seçin."));
        if (need_bytes != 0) {
            std::uint64_t free = free_bytes(probe);
            if (free != 0 && free < need_bytes) {
                auto size_text = [](std::uint64_t n) {
                    return display_size(static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX)));
                };
                return refuse(tr("Yeterli boş alan yok (gereken {need}, boş {free}).",
                                 {{"need", size_text(need_bytes)}, {"free", size_text(free)}}));
            }
        }
    }
    return DirCheck{folder, std::string()};
}

}  // namespace kes
