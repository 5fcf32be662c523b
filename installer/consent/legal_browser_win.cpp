/*
 * Renders a legal document to an HTML page in a temporary folder of this process and hands its
 * address to an opener, with the website's address as the next choice. Control runs from
 * open_legal_in_browser through write_legal_html and, for the default folder, legal_pages_dir,
 * then on to the overload that takes a FileAccess. Failing to get the folder is logged and costs
 * just the local page. The folder is remembered in static state under a mutex, and making a new
 * one also clears out old ones.
 */
#include "installer/consent/legal_browser.h"

#include <windows.h>
#include <shellapi.h>

#include <mutex>
#include <vector>

#include "installer/base/path_text.h"
#include "installer/base/random_name.h"
#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"

namespace kes {

namespace {

// A plain function with the parameter that Logger expects, so it can be passed on by name.
void setup_log(std::string_view line) { log(line); }

}  // namespace

namespace {

constexpr double PAGES_KEPT_SECONDS = 24 * 3600.0;  // a browser may still show an older page

// The prefix is compared without regard to case, as Windows compares file names, but the rest must
// be one or more digits or lower-case letters. A bare "-legal" ending or a tail such as "x.y" does
// not match, so such folders are left alone.
bool is_pages_folder_name(std::string_view name) {
    const std::string prefix = APP_ID + "-legal-";
    if (name.size() <= prefix.size() || !same_text_ci(name.substr(0, prefix.size()), prefix)) return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// Page folders of earlier runs that are a day old go: their .html files, then
// the folder when that leaves it empty. Links and anything else stay. Never fails.
void remove_old_pages_folders(const std::string& tmp) {
    try {
        FILETIME now_ft;
        ::GetSystemTimeAsFileTime(&now_ft);
        // Joins the two 32-bit halves into one count of 100-nanosecond steps, which can be
        // subtracted.
        const auto ticks = [](const FILETIME& f) {
            return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
        };
        for (const std::string& name : win::list_dir(tmp)) {
            if (!is_pages_folder_name(name)) continue;
            const std::string dir = join_path(tmp, name);
            WIN32_FILE_ATTRIBUTE_DATA d;
            // is_real_dir comes first so that a link is not followed. A folder dated later than
            // now is skipped before the subtraction, which is unsigned and would wrap to an
            // enormous age. 1e7 steps make a second: 30 hours are 108000 seconds, over the 86400
            // kept, while 2 hours are 7200.
            if (!win::is_real_dir(dir) ||
                !::GetFileAttributesExW(win::long_path(dir).c_str(), GetFileExInfoStandard, &d) ||
                ticks(now_ft) < ticks(d.ftLastWriteTime) ||
                (ticks(now_ft) - ticks(d.ftLastWriteTime)) / 1e7 < PAGES_KEPT_SECONDS)
                continue;
            // Results of the deletions are not checked. RemoveDirectoryW refuses a folder that is
            // not empty, and that is what keeps one with other files in it.
            for (const std::string& page : win::list_dir(dir)) {
                const std::string file = join_path(dir, page);
                if (page.size() > 5 && same_text_ci(std::string_view(page).substr(page.size() - 5), ".html") &&
                    win::is_file(file))
                    ::DeleteFileW(win::long_path(file).c_str());
            }
            ::RemoveDirectoryW(win::long_path(dir).c_str());
        }
    } catch (const std::exception&) {
    }
}

}  // namespace

std::string legal_pages_dir() {
    // Made once per process and temporary folder, under a name nobody can
    // guess, failing on anything that already stands there: the pages are
    // never written into a folder (or through a link) someone else prepared.
    static std::mutex mutex;
    // made_in is the temporary folder that dir was made in. Both are guarded by the mutex and
    // change together.
    static std::string made_in, dir;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string tmp = temp_dir();
    // The remembered folder is reused only while the temporary folder is the same and dir still
    // exists as a real folder; if it has been deleted, a new one is made.
    if (!dir.empty() && made_in == tmp && win::is_real_dir(dir)) return dir;
    // Only a name that is already taken leads to another try, up to eight in all. Any other error
    // throws at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string candidate = join_path(tmp, APP_ID + "-legal-" + random_name());
        if (::CreateDirectoryW(win::long_path(candidate).c_str(), nullptr)) {
            // Runs after the new folder is made, so once for each folder and not for each page.
            // The new folder is too young to be removed.
            remove_old_pages_folders(tmp);
            made_in = tmp;
            return dir = candidate;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) win::throw_last_error("CreateDirectoryW", candidate);
    }
    throw win::OsError(ERROR_ALREADY_EXISTS, "CreateDirectoryW", tmp);
}

std::optional<std::string> write_legal_html(std::string_view doc, std::string_view lang, std::string_view folder,
                                            std::string_view out_dir) {
    const std::string docs = folder.empty() ? resource_dir() : std::string(folder);
    std::string out(out_dir);
    // A folder given by the caller is used as it is; just the default one has to be made.
    if (out.empty()) {
        try {
            out = legal_pages_dir();
        } catch (const std::exception& e) {
            setup_log(std::string("hukuki metin sayfası yazılamadı: ") + e.what());
            return std::nullopt;  // the website's page is opened instead
        }
    }
    return write_legal_html(system_files(), setup_log, doc, lang, docs, out);
}

bool shell_open(const std::string& address) {
    // The shell may hand the address to COM-based handlers.
    win::com_scope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto rc = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32. Otherwise the last error is read
    // straight away, before another call can change it, and when it is 0 the returned value serves
    // as the code, such as 2 for a file not found. A refusal therefore leaves as an exception, not
    // as false.
    if (rc <= 32) {
        DWORD err = ::GetLastError();
        if (err == ERROR_SUCCESS) err = static_cast<DWORD>(rc);
        throw win::OsError(err, "ShellExecuteW", address);
    }
    return true;
}

std::string resolved_path(std::string_view path) {
    // Access 0 asks for no right to the content, and FILE_FLAG_BACKUP_SEMANTICS is what lets a
    // folder be opened too.
    win::unique_file file(::CreateFileW(win::long_path(path).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file) {
        std::vector<wchar_t> buf(1024);
        for (int attempt = 0; attempt < 2; ++attempt) {
            // On success n is the length without the final null, so it is below the buffer size.
            // If the buffer is too small, n is the size needed, and the second try uses a buffer
            // grown to that.
            const DWORD n = ::GetFinalPathNameByHandleW(file.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n == 0) break;
            if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
            buf.resize(n + 1);
        }
    }
    return win::absolute(path);
}

std::string open_legal_in_browser(std::string_view doc, std::string_view lang, std::string_view folder,
                                  const UrlOpener& opener) {
    std::vector<std::string> addresses;
    // The local page goes in first because the order of the list is the order of trying. Without a
    // page, the website is the sole entry.
    if (const auto page = write_legal_html(doc, lang, folder)) addresses.push_back(file_uri(resolved_path(*page)));
    // Uses the language asked for, even where the local page fell back to another one.
    addresses.push_back(legal_url(doc, lang));
    return open_first(addresses, opener, setup_log);
}

}  // namespace kes
