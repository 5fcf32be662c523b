// Windows test support: HKEY_CURRENT_USER redirected to a scratch key, and
// the user's folders (LOCALAPPDATA, TEMP, TMP, USERPROFILE) pointed into a
// temporary folder, both undone at the end of the test.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "installer/base/env.h"
#include "installer/base/utf.h"
#include "installer/base/handle_win.h"
#include "installer/consent/testing/consent_testing.h"

namespace kes::testing {

// While an object lives, this process's registry calls on HKEY_CURRENT_USER reach its scratch key.
// The redirection holds for the whole process and the destructor removes it outright, so use one
// object at a time.
class HkcuOverride {
public:
    HkcuOverride() {
        static std::atomic<int> counter{0};
        // Process id and counter keep the keys apart: the first object of process 1234 gets
        // consent-1234-0, the next consent-1234-1.
        scratch_ = L"Software\\KestruneTests\\consent-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(counter++);
        EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, scratch_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    key_.put(), nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, key_.get()), ERROR_SUCCESS);
    }
    HkcuOverride(const HkcuOverride&) = delete;
    HkcuOverride& operator=(const HkcuOverride&) = delete;
    // The order matters: the redirection is lifted first so that scratch_ names the key under the
    // real root again, then the handle is closed, then the tree is deleted.
    ~HkcuOverride() {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        key_.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
    }

private:
    std::wstring scratch_;
    win::unique_hkey key_;
};

// A REG_SZ value of HKEY_CURRENT_USER\key, or nullopt.
inline std::optional<std::string> reg_text(const std::string& key, const std::string& name) {
    wchar_t buf[4096];
    DWORD size = sizeof buf;
    // The type filter refuses values other than REG_SZ, and the call guarantees the terminating
    // null that narrow(buf) needs. A text too long for the buffer gives nullopt too.
    if (::RegGetValueW(HKEY_CURRENT_USER, widen(key).c_str(), widen(name).c_str(), RRF_RT_REG_SZ, nullptr, buf,
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    return narrow(buf);
}

// Creates the key if it does not exist; size counts bytes, not characters.
inline bool reg_set(const std::string& key, const std::string& name, DWORD type, const void* data, DWORD size) {
    win::unique_hkey k;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, k.put(),
                          nullptr) != ERROR_SUCCESS)
        return false;
    return ::RegSetValueExW(k.get(), widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

inline bool reg_set_text(const std::string& key, const std::string& name, const std::string& value) {
    const std::wstring w = widen(value);
    // The stored size includes the terminating null: "abc" takes (3 + 1) * 2 = 8 bytes.
    return reg_set(key, name, REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}

// LOCALAPPDATA = <folder>\la, TEMP = TMP = <folder>\temp, USERPROFILE = <folder>\home.
class UserFolders {
public:
    explicit UserFolders(const TempFolder& dir, std::string local_appdata = {}) {
        if (local_appdata.empty()) local_appdata = dir / "la";
        set("LOCALAPPDATA", local_appdata);
        set("TEMP", dir / "temp");
        set("TMP", dir / "temp");
        set("USERPROFILE", dir / "home");
        // Only the temp folder is created; la and home are just named.
        system_files().create_dirs(dir / "temp");
    }
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;
    ~UserFolders() {
        // Restores newest first, so a name set twice would end with its oldest value.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) env_set(it->first, it->second);
    }

private:
    void set(const std::string& name, const std::string& value) {
        // The old value, or nullopt for an unset variable, must be saved before it is overwritten.
        saved_.emplace_back(name, env_get(name));
        env_set(name, value);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kes::testing
