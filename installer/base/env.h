// Environment variables, read fresh at each call (UTF-8 values).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kes {

std::optional<std::string> env_get(std::string_view name);  // nullopt when unset
// Set or (with nullopt) remove a variable of this process. Tests use it.
void env_set(std::string_view name, const std::optional<std::string>& value);

}  // namespace kes
