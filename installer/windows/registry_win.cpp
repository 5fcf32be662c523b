// The uninstall entry in the registry under HKEY_CURRENT_USER.
#include <windows.h>

#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/handle_win.h"
#include "installer/foundation/identity.h"
#include "installer/windows/registry.h"

namespace kes {

// Values are set one by one, and the first failure throws, leaving those before it written.
// Registry calls return their error code directly, so rc is used for the exception rather than
// GetLastError().
void write_registry(const RegistryValues& values) {
    win::unique_hkey key;
    LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, widen(UNINSTALL_KEY).c_str(), 0, nullptr, 0, KEY_WRITE,
                                   nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS) throw win::OsError(static_cast<DWORD>(rc), "RegCreateKeyExW", UNINSTALL_KEY);
    for (const auto& [name, value] : values) {
        const std::wstring wname = widen(name);
        if (const auto* number = std::get_if<std::uint32_t>(&value)) {
            // The call takes a pointer to raw bytes, so the number is first put into a DWORD of
            // its own.
            DWORD data = *number;
            rc = ::RegSetValueExW(key.get(), wname.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                  sizeof data);
        } else {
            const std::wstring text = widen(std::get<std::string>(value));
            // REG_SZ data is counted in bytes and includes the terminator: "Kestrune" has 8
            // characters, so (8 + 1) * 2 = 18 bytes.
            rc = ::RegSetValueExW(key.get(), wname.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        }
        if (rc != ERROR_SUCCESS) throw win::OsError(static_cast<DWORD>(rc), "RegSetValueExW", name);
    }
}

bool remove_registry() {
    // RegDeleteKeyW does not delete a key that has subkeys; that too comes back as false.
    return ::RegDeleteKeyW(HKEY_CURRENT_USER, widen(UNINSTALL_KEY).c_str()) == ERROR_SUCCESS;
}

// Reads in two steps, first type and size, then the data. Every failure, an exception from a
// conversion or allocation included, ends as nullopt.
std::optional<std::string> registered_install_dir() {
    try {
        win::unique_hkey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, widen(UNINSTALL_KEY).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0;
        DWORD bytes = 0;
        if (::RegQueryValueExW(key.get(), L"InstallLocation", nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
            return std::nullopt;
        // REG_EXPAND_SZ is accepted, but any %NAME% in it is returned as stored, not expanded.
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;  // not a text
        // Room for a terminator the stored data may lack.
        std::wstring buf(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        // If the value has grown past the buffer since the size was read, this fails and the
        // result is nullopt.
        if (::RegQueryValueExW(key.get(), L"InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                               &got) != ERROR_SUCCESS)
            return std::nullopt;
        // `got` now holds the bytes actually read. Cutting at the first NUL then drops the stored
        // terminator, which would otherwise become part of the path.
        buf.resize(got / sizeof(wchar_t));
        if (auto nul = buf.find(L'\0'); nul != std::wstring::npos) buf.resize(nul);
        if (buf.empty()) return std::nullopt;
        return narrow(buf);
    } catch (...) {
        return std::nullopt;
    }
}

// Creates the key when it is missing, so the command can be stored even if nothing has used the
// key before.
void set_run_once(const std::string& name, const std::string& command) {
    win::unique_hkey key;
    LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, widen(RUN_ONCE_KEY).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS) throw win::OsError(static_cast<DWORD>(rc), "RegCreateKeyExW", RUN_ONCE_KEY);
    const std::wstring text = widen(command);
    rc = ::RegSetValueExW(key.get(), widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) throw win::OsError(static_cast<DWORD>(rc), "RegSetValueExW", RUN_ONCE_KEY + "\\" + name);
}

bool remove_run_once(const std::string& name) {
    win::unique_hkey key;
    // Opened, not created, so removing a value never leaves a new empty key behind.
    LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, widen(RUN_ONCE_KEY).c_str(), 0, KEY_SET_VALUE, key.put());
    // Without the key there can be no value, which is the state asked for. Other errors, such as
    // denied access, leave that unknown and give false.
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    rc = ::RegDeleteValueW(key.get(), widen(name).c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace kes
