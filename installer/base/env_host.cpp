// Portable environment access (the Windows build uses env_win.cpp).
#include "installer/base/env.h"

#include <cstdlib>
#include <string>

namespace kes {

std::optional<std::string> env_get(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

void env_set(std::string_view name, const std::optional<std::string>& value) {
    std::string n(name);
    if (value) ::setenv(n.c_str(), value->c_str(), 1);
    else ::unsetenv(n.c_str());
}

}  // namespace kes
