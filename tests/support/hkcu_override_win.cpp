/*
 * Gives a test a registry hive of its own: a randomly named key is created under the real
 * HKEY_CURRENT_USER, and the predefined handle is then redirected to it for this process. The reg_
 * helpers open HKEY_CURRENT_USER as usual, so they work on the private key while an override is in
 * force and on the real hive otherwise.
 */
#include "tests/support/hkcu_override_win.h"

#include <gtest/gtest.h>

#include "installer/base/random_name.h"
#include "installer/base/utf.h"

namespace kes::testing {

namespace {
const wchar_t* const PARENT = L"Software\\KestruneTests";
}

HkcuOverride::HkcuOverride() : path_(narrow(PARENT) + "\\" + random_name(12)) {
    const LSTATUS made = RegCreateKeyExW(HKEY_CURRENT_USER, widen(path_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, key_.put(), nullptr);
    EXPECT_EQ(made, ERROR_SUCCESS) << "cannot create HKCU\\" << path_;
    if (made != ERROR_SUCCESS) return;
    const LSTATUS redirected = RegOverridePredefKey(HKEY_CURRENT_USER, key_.get());
    EXPECT_EQ(redirected, ERROR_SUCCESS) << "cannot redirect HKCU";
    overridden_ = redirected == ERROR_SUCCESS;
}

HkcuOverride::~HkcuOverride() {
    // Must come before the deletions: path_ is relative to the real hive and would not be found
    // from inside the private key.
    if (overridden_) RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    key_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, widen(path_).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, PARENT);  // fails while another test's key is in it
}

std::optional<std::string> reg_text(const std::string& key, const std::string& name) {
    wchar_t buf[4096];
    DWORD size = sizeof buf;
    // A missing value, another type or text over 4095 characters plus terminator all end as
    // nullopt.
    if (RegGetValueW(HKEY_CURRENT_USER, widen(key).c_str(), widen(name).c_str(), RRF_RT_REG_SZ, nullptr, buf,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return narrow(buf);
}

bool reg_set(const std::string& key, const std::string& name, DWORD type, const void* data, DWORD size) {
    win::unique_hkey k;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, k.put(),
                        nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(k.get(), widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

bool reg_set_text(const std::string& key, const std::string& name, const std::string& value) {
    const std::wstring w = widen(value);
    // The size is in bytes and counts the terminator: "abc" gives (3 + 1) * 2 = 8.
    return reg_set(key, name, REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}

}  // namespace kes::testing
