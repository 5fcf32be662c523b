#include "installer/windows/registry.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "installer/base/path_text.h"
#include "installer/base/local_time.h"
#include "installer/foundation/identity.h"

namespace kes {

CalendarDate local_today() {
    const std::tm tm = local_time_now();
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

RegistryValues registry_values(std::string_view install_dir, std::string_view version, std::uint64_t size_bytes,
                               std::optional<CalendarDate> today, std::string_view website) {
    const std::string dir = strip_trailing_seps(install_dir);
    const std::string exe = join_path(dir, EXE_NAME);
    // The quotes keep a folder with blanks one argument; a Windows file name
    // can hold no quote, and the path ends in the file name, never in a
    // backslash that would escape the closing quote.
    const std::string uninstall = "\"" + join_path(dir, UNINSTALL_EXE) + "\" --uninstall";
    // Rounded down, at least 1 KiB, and never wrapped round on a huge size.
    const std::uint64_t kib = std::clamp<std::uint64_t>(size_bytes / 1024, 1, 0xFFFFFFFFull);
    const CalendarDate d = today ? *today : local_today();
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", d.year, d.month, d.day);

    RegistryValues v;
    v.emplace_back("DisplayName", APP_NAME);
    v.emplace_back("DisplayVersion", std::string(version));
    v.emplace_back("Publisher", std::string(brand::APP_VENDOR));
    v.emplace_back("DisplayIcon", exe + ",0");
    v.emplace_back("InstallLocation", dir);
    v.emplace_back("UninstallString", uninstall);
    v.emplace_back("QuietUninstallString", uninstall + " --quiet");
    v.emplace_back("EstimatedSize", static_cast<std::uint32_t>(kib));
    v.emplace_back("NoModify", std::uint32_t{1});
    v.emplace_back("NoRepair", std::uint32_t{1});
    v.emplace_back("InstallDate", std::string(date));
    if (!website.empty()) v.emplace_back("URLInfoAbout", std::string(website));
    return v;
}

}  // namespace kes
