/*
 * Exercises the uninstall entry of the current user's registry from both sides. Most tests write
 * through write_registry or plant single values with set_raw, then look at the outcome through
 * registered_install_dir or the raw readers, which bypass the code under test. The fixture refuses
 * to run a test unless the sandbox reports the registry as isolated, because the calls go to
 * HKEY_CURRENT_USER. Within a test the steps build on one another, since they share one key.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/foundation/identity.h"
#include "installer/windows/registry.h"
#include "tests/support/sandbox_win.h"

namespace kes {
namespace {

using testing::Sandbox;

std::optional<std::wstring> reg_text(const wchar_t* name) {
    wchar_t buf[1024];
    DWORD size = sizeof buf;
    // The type filter makes a value of another type fail just like a missing one, so nullopt
    // covers both. The size is in bytes, not characters, and RegGetValueW ensures the terminating
    // NUL that the return below relies on.
    if (RegGetValueW(HKEY_CURRENT_USER, widen(UNINSTALL_KEY).c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buf);
}

std::optional<DWORD> reg_dword(const wchar_t* name) {
    DWORD v = 0, size = sizeof v;
    if (RegGetValueW(HKEY_CURRENT_USER, widen(UNINSTALL_KEY).c_str(), name, RRF_RT_REG_DWORD, nullptr, &v, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return v;
}

// Stores bytes exactly as given, so a test can plant a wrong type or an unterminated text. The
// size counts bytes. A failed ASSERT leaves this helper but not the calling test.
void set_raw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    win::unique_hkey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, widen(UNINSTALL_KEY).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
}

class RegistryWin : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so nothing is written when
    // the check fails.
    void SetUp() override { ASSERT_TRUE(box.registry_isolated()); }
    Sandbox box;
};

TEST_F(RegistryWin, WritesEveryValueWithItsTypeAndReadsTheFolderBack) {
    // The space and the non-ASCII letter exercise the quoting of the uninstall command and the
    // conversion to and from UTF-16.
    const std::string dir = "C:\\Users\\Ayşe Y\\Kestrune";
    write_registry(registry_values(dir, "8.2.0", 3 * 1024 * 1024, CalendarDate{2026, 1, 9}, "https://x.test"));
    EXPECT_EQ(reg_text(L"DisplayName"), L"Kestrune");
    EXPECT_EQ(reg_text(L"DisplayVersion"), L"8.2.0");
    EXPECT_EQ(reg_text(L"InstallLocation"), widen(dir));
    EXPECT_EQ(reg_text(L"QuietUninstallString"), widen("\"" + dir + "\\uninstall.exe\" --uninstall --quiet"));
    EXPECT_EQ(reg_text(L"InstallDate"), L"20260109");
    EXPECT_EQ(reg_text(L"URLInfoAbout"), L"https://x.test");
    // The size is given in bytes and stored in KiB: 3 * 1024 * 1024 / 1024 = 3072.
    EXPECT_EQ(reg_dword(L"EstimatedSize"), 3072u);
    EXPECT_EQ(reg_dword(L"NoModify"), 1u);
    EXPECT_EQ(reg_dword(L"NoRepair"), 1u);
    EXPECT_EQ(registered_install_dir(), dir);
}

TEST_F(RegistryWin, RewritingLeavesValuesItDoesNotName) {
    write_registry(registry_values("C:\\A", "1.0", 1, CalendarDate{2026, 1, 1}, "https://old.test"));
    write_registry(registry_values("C:\\B", "2.0", 1, CalendarDate{2026, 2, 2}, ""));
    EXPECT_EQ(reg_text(L"URLInfoAbout"), L"https://old.test");
    EXPECT_EQ(reg_text(L"DisplayVersion"), L"2.0");
    EXPECT_EQ(registered_install_dir(), "C:\\B");
}

TEST_F(RegistryWin, RegisteredFolderIsNothingUnlessANonEmptyText) {
    EXPECT_EQ(registered_install_dir(), std::nullopt);  // no key
    // Eight letters and the NUL make 9 * 2 = 18 bytes.
    set_raw(L"DisplayName", REG_SZ, L"Kestrune", 18);
    EXPECT_EQ(registered_install_dir(), std::nullopt);  // no value
    set_raw(L"InstallLocation", REG_SZ, L"", 2);
    EXPECT_EQ(registered_install_dir(), std::nullopt);  // empty
    const DWORD number = 7;
    set_raw(L"InstallLocation", REG_DWORD, &number, sizeof number);
    EXPECT_EQ(registered_install_dir(), std::nullopt);  // not a text
    // Four characters are 8 bytes; with the NUL it would be 10.
    set_raw(L"InstallLocation", REG_SZ, L"C:\\K", 8);   // stored without its terminating NUL
    EXPECT_EQ(registered_install_dir(), "C:\\K");
}

TEST_F(RegistryWin, RemoveReportsWhetherTheKeyWent) {
    EXPECT_FALSE(remove_registry());
    write_registry(registry_values("C:\\A", "1.0", 1));
    EXPECT_TRUE(remove_registry());
    EXPECT_EQ(reg_text(L"DisplayName"), std::nullopt);
    EXPECT_FALSE(remove_registry());
}

TEST_F(RegistryWin, WriteFailureIsThrown) {
    // HKEY_CURRENT_USER standing for a key deleted meanwhile: creating below it fails.
    const HKEY scratch = box.scratch_key();
    win::unique_hkey gone;
    ASSERT_EQ(RegCreateKeyExW(scratch, L"gone", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, gone.put(), nullptr),
              ERROR_SUCCESS);
    // From here HKEY_CURRENT_USER leads to the key deleted next. The open handle keeps that key
    // object alive, but it accepts no new subkeys. The redirection must return to the scratch key
    // at the end.
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, gone.get()), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(scratch, L"gone"), ERROR_SUCCESS);
    EXPECT_THROW(write_registry(registry_values("C:\\A", "1.0", 1)), win::OsError);
    RegOverridePredefKey(HKEY_CURRENT_USER, scratch);
}

}  // namespace
}  // namespace kes
