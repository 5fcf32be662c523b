// The environment copy on a POSIX system (the portable tests use it).
#include <cstring>

#include "installer/windows/launch.h"

extern char** environ;

namespace kes {

ChildEnv clean_child_env() {
    ChildEnv env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq || eq == *e) continue;
        env.emplace(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
    }
    return env;
}

}  // namespace kes
