/*
 * Checks the list that registry_values() builds for the uninstall entry; no registry is touched.
 * Most cases pass a fixed date so that the result does not depend on the day of the run, and look
 * up single values with find(). The first case compares the whole list instead, which also pins
 * its order.
 */
#include "installer/windows/registry.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

// Points into `values`, so the list must outlive the result. Null when the name is absent, which
// the website case relies on.
const RegistryValue* find(const RegistryValues& values, const std::string& name) {
    for (const auto& [n, v] : values)
        if (n == name) return &v;
    return nullptr;
}

TEST(RegistryValues, AllValuesInOrderWithTypesForAFolderWithBlanks) {
    // 5 MiB and 100 bytes: the odd 100 bytes vanish in the division by 1024, leaving 5120.
    auto values = registry_values("C:\\Users\\Ayşe Y\\Apps\\Kestrune", "8.2.0", 5 * 1024 * 1024 + 100,
                                  CalendarDate{2026, 3, 5}, "https://example.test/");
    const RegistryValues expected{
        {"DisplayName", std::string("Kestrune")},
        {"DisplayVersion", std::string("8.2.0")},
        {"Publisher", std::string("Kestrune")},
        {"DisplayIcon", std::string("C:\\Users\\Ayşe Y\\Apps\\Kestrune\\Kestrune.exe,0")},
        {"InstallLocation", std::string("C:\\Users\\Ayşe Y\\Apps\\Kestrune")},
        {"UninstallString", std::string("\"C:\\Users\\Ayşe Y\\Apps\\Kestrune\\uninstall.exe\" --uninstall")},
        {"QuietUninstallString",
         std::string("\"C:\\Users\\Ayşe Y\\Apps\\Kestrune\\uninstall.exe\" --uninstall --quiet")},
        {"EstimatedSize", std::uint32_t{5120}},
        {"NoModify", std::uint32_t{1}},
        {"NoRepair", std::uint32_t{1}},
        {"InstallDate", std::string("20260305")},
        {"URLInfoAbout", std::string("https://example.test/")},
    };
    // Comparing variants also compares which alternative they hold, so a number stored as text
    // would fail here.
    EXPECT_EQ(values, expected);
}

// Without the stripping, InstallLocation would keep its final backslash.
TEST(RegistryValues, TrailingSeparatorLeavesInstallLocationAndPaths) {
    auto values = registry_values("D:\\Kestrune\\", "1.0", 0, CalendarDate{2026, 1, 1});
    EXPECT_EQ(std::get<std::string>(*find(values, "InstallLocation")), "D:\\Kestrune");
    EXPECT_EQ(std::get<std::string>(*find(values, "UninstallString")), "\"D:\\Kestrune\\uninstall.exe\" --uninstall");
}

TEST(RegistryValues, EstimatedSizeIsWholeKibAtLeastOne) {
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {
        {0, 1}, {1, 1}, {2047, 1}, {2048, 2}, {1048576, 1024}, {1048575, 1023},
        // Beyond what a DWORD holds: the largest value, never a wrapped small one.
        {(std::uint64_t{1} << 42) + 4096, 0xFFFFFFFFu},
    };
    for (auto [bytes, kib] : cases) {
        auto values = registry_values("C:\\K", "1", bytes, CalendarDate{2026, 1, 1});
        EXPECT_EQ(std::get<std::uint32_t>(*find(values, "EstimatedSize")), kib) << bytes;
    }
}

// Months and days below ten need their leading zero: 2026, 1, 1 must not become "202611". std::get
// throws if the value is held as a number.
TEST(RegistryValues, InstallDateIsEightDigitsAndAlwaysText) {
    const std::pair<CalendarDate, std::string> cases[] = {
        {{2026, 1, 1}, "20260101"}, {{2026, 12, 31}, "20261231"}, {{2027, 10, 9}, "20271009"}};
    for (const auto& [date, text] : cases) {
        auto values = registry_values("C:\\K", "10", 1, date);
        EXPECT_EQ(std::get<std::string>(*find(values, "InstallDate")), text);
        // Versions that look like numbers stay texts.
        EXPECT_EQ(std::get<std::string>(*find(values, "DisplayVersion")), "10");
    }
}

TEST(RegistryValues, NoWebsiteNoUrlInfoAbout) {
    // The empty website is passed explicitly, since leaving it out would use the brand's default.
    auto values = registry_values("C:\\K", "1", 1, CalendarDate{2026, 1, 1}, "");
    EXPECT_EQ(find(values, "URLInfoAbout"), nullptr);
    EXPECT_EQ(values.back().first, "InstallDate");
}

TEST(RegistryValues, TodayDefaultsToTheLocalDate) {
    const CalendarDate d = local_today();
    char want[16];
    std::snprintf(want, sizeof want, "%04d%02d%02d", d.year, d.month, d.day);
    // No date is given, so registry_values() reads the clock itself, between the two reads made
    // here. Its result must therefore match the earlier or the later one.
    auto values = registry_values("C:\\K", "1", 1);
    // Around midnight the two reads may straddle the change of day.
    const std::string got = std::get<std::string>(*find(values, "InstallDate"));
    const CalendarDate after = local_today();
    char later[16];
    std::snprintf(later, sizeof later, "%04d%02d%02d", after.year, after.month, after.day);
    EXPECT_TRUE(got == want || got == later) << got;
}

}  // namespace
}  // namespace kes
