// The requests the procedures take, built from the command line: the
// procedures see only the choices they act on, never Options itself.
#pragma once

#include "installer/command_line/options.h"
#include "installer/procedures/install.h"
#include "installer/procedures/uninstall.h"

namespace kes {

InstallRequest install_request(const Options& opts);
UninstallRequest uninstall_request(const Options& opts);

}  // namespace kes
