// Natively there is no registry: writing fails, so the install procedure logs
// it; removing reports false; nothing is registered.
#include <stdexcept>

#include "installer/windows/registry.h"

namespace kes {

void write_registry(const RegistryValues&) { throw std::runtime_error("no Windows registry on this system"); }
bool remove_registry() { return false; }
std::optional<std::string> registered_install_dir() { return std::nullopt; }
void set_run_once(const std::string&, const std::string&) {
    throw std::runtime_error("no Windows registry on this system");
}
bool remove_run_once(const std::string&) { return true; }

}  // namespace kes
