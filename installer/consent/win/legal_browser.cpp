/*
 * Shows a legal document in the browser: a local HTML page is written and offered first, the
 * website address after it. open_legal_in_browser builds that list and leaves the opening to the
 * function it is given; shell_open has the matching form and hands an address to the Windows
 * shell, throwing when the shell refuses it.
 */
#include "installer/consent/win/legal_browser.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/win/error.h"
#include "installer/base/win/fs.h"
#include "installer/base/win/handle.h"
#include "installer/setup_main/identity.h"
#include "installer/setup_main/locations.h"
#include "installer/setup_main/log.h"

namespace kes {

namespace {

void setup_log(std::string_view line) { log(line); }

}  // namespace

std::string legal_pages_dir() { return join_path(temp_dir(), APP_ID + "-legal"); }

std::optional<std::string> write_legal_html(std::string_view doc, std::string_view lang, std::string_view folder,
                                            std::string_view out_dir) {
    const std::string docs = folder.empty() ? resource_dir() : std::string(folder);
    const std::string out = out_dir.empty() ? legal_pages_dir() : std::string(out_dir);
    return write_legal_html(system_files(), setup_log, doc, lang, docs, out);
}

bool shell_open(const std::string& address) {
    // The shell may hand the address to COM-based handlers.
    win::com_scope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto rc = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success by a value above 32; a smaller one is itself an error code and
    // is used when no last error is set.
    if (rc <= 32) {
        DWORD err = ::GetLastError();
        if (err == ERROR_SUCCESS) err = static_cast<DWORD>(rc);
        throw win::OsError(err, "ShellExecuteW", address);
    }
    return true;
}

std::string resolved_path(std::string_view path) {
    // Zero access rights are enough to ask for the final path, and the backup flag lets a folder
    // be opened too.
    win::unique_file file(::CreateFileW(win::long_path(path).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file) {
        std::vector<wchar_t> buf(1024);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const DWORD n = ::GetFinalPathNameByHandleW(file.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n == 0) break;
            // A result below the buffer size is the length without the terminator; otherwise it is
            // the size needed, and the second attempt uses a buffer grown to that.
            if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
            buf.resize(n + 1);
        }
    }
    // Reached when the file cannot be opened or its final path cannot be obtained.
    return win::absolute(path);
}

std::string open_legal_in_browser(std::string_view doc, std::string_view lang, std::string_view folder,
                                  const UrlOpener& opener) {
    std::vector<std::string> addresses;
    if (const auto page = write_legal_html(doc, lang, folder)) addresses.push_back(file_uri(resolved_path(*page)));
    // Built from the language asked for, while the page above may be in a fallback language.
    addresses.push_back(legal_url(doc, lang));
    return open_first(addresses, opener, setup_log);
}

}  // namespace kes
