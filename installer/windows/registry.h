// The per-user uninstall entry: what Windows lists under installed apps, and
// the setup's own record of where the application is installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/brand.h"

namespace kes {

// A value of the entry: text (REG_SZ) or a 32-bit number (REG_DWORD).
using RegistryValue = std::variant<std::string, std::uint32_t>;
// Value names with their values, in the order they are written.
using RegistryValues = std::vector<std::pair<std::string, RegistryValue>>;

struct CalendarDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
};

CalendarDate local_today();

// The entry for an installation in `install_dir` (absolute). Pure: no
// registry access. `size_bytes` becomes EstimatedSize in KiB (at least 1);
// URLInfoAbout is only there when `website` is not empty.
RegistryValues registry_values(std::string_view install_dir, std::string_view version, std::uint64_t size_bytes,
                               std::optional<CalendarDate> today = std::nullopt,
                               std::string_view website = brand::APP_WEBSITE);

// Writes the values into HKCU\UNINSTALL_KEY, creating the key; values already
// there and not in `values` stay. Throws on any failure (win::OsError in the
// Windows build; natively there is no registry and it always throws).
void write_registry(const RegistryValues& values);
// Deletes the key; false on any failure, a missing key included.
bool remove_registry();
// InstallLocation of the entry when it is a non-empty text; never fails.
std::optional<std::string> registered_install_dir();

// A command that Windows runs once, at the user's next logon, as the value
// `name` of HKCU\RUN_ONCE_KEY (replacing a value of that name). Throws as
// write_registry does.
void set_run_once(const std::string& name, const std::string& command);
// Deletes the value `name` of HKCU\RUN_ONCE_KEY; true when it is not there
// afterwards.
bool remove_run_once(const std::string& name);

}  // namespace kes
