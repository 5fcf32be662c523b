/*
 * Copies options into the two requests field by field, without checks or conversion; a new option
 * reaches a procedure by this route only once a line here copies it.
 */
#include "installer/command_line/requests.h"

namespace kes {

InstallRequest install_request(const Options& opts) {
    InstallRequest r;
    r.quiet = opts.quiet;
    r.desktop = opts.desktop;
    r.no_shortcuts = opts.no_shortcuts;
    r.no_registry = opts.no_registry;
    r.keep_previous = opts.keep_previous;
    return r;
}

UninstallRequest uninstall_request(const Options& opts) {
    UninstallRequest r;
    r.dir = opts.dir;
    r.from_temp = opts.from_temp;
    r.quiet = opts.quiet;
    r.no_shortcuts = opts.no_shortcuts;
    r.no_tasks = opts.no_tasks;
    r.no_registry = opts.no_registry;
    return r;
}

}  // namespace kes
