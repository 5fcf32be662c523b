// The consent values under HKEY_CURRENT_USER, written as REG_SZ.
#include <windows.h>

#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/handle_win.h"
#include "installer/consent/consent_store.h"

namespace kes {

namespace {

// Writing throws on failure, while reading and deleting report it through an empty or false
// result. Each call opens its own key, so no handle is kept between calls.
class WinConsentRegistry final : public ConsentRegistry {
public:
    // Opens the key or creates it with its missing parents. Values are set one by one with no
    // rollback, so those before a failure stay.
    void set_strings(const std::string& key,
                     const std::vector<std::pair<std::string, std::string>>& values) const override {
        win::unique_hkey hkey;
        LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_WRITE, nullptr, hkey.put(), nullptr);
        if (rc != ERROR_SUCCESS) throw win::OsError(static_cast<DWORD>(rc), "RegCreateKeyExW", key);
        for (const auto& [name, value] : values) {
            const std::wstring w = widen(value);
            // The size is in bytes and includes the terminating zero: "tr" takes (2 + 1) * 2 = 6.
            rc = ::RegSetValueExW(hkey.get(), widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                                  static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
            if (rc != ERROR_SUCCESS) throw win::OsError(static_cast<DWORD>(rc), "RegSetValueExW", key + "\\" + name);
        }
    }

    std::optional<std::string> get_string(const std::string& key, const std::string& name) const override {
        win::unique_hkey hkey;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, hkey.put()) != ERROR_SUCCESS)
            return std::nullopt;
        const std::wstring wname = widen(name);
        DWORD type = 0, size = 0;
        // The first query fetches only type and size, so that the buffer can be sized.
        if (::RegQueryValueExW(hkey.get(), wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
        // One extra character covers an odd byte count: 6 bytes give 4 characters, and 7 also give
        // 4.
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        DWORD bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        // The value can change between the two queries, so the type is checked again; one that has
        // outgrown the buffer reads as nothing.
        if (::RegQueryValueExW(hkey.get(), wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                               &bytes) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::nullopt;
        // bytes now holds the length actually returned, which may be less than the buffer.
        buf.resize(bytes / sizeof(wchar_t));
        // The stored text may or may not carry its terminating zeros.
        while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
        return narrow(buf);
    }

    bool delete_key(const std::string& key) const override {
        // RegDeleteKeyW removes the key with all its values but refuses one that has subkeys.
        return ::RegDeleteKeyW(HKEY_CURRENT_USER, widen(key).c_str()) == ERROR_SUCCESS;
    }
};

}  // namespace

const ConsentRegistry& system_registry() {
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static const WinConsentRegistry reg;
    return reg;
}

}  // namespace kes
