// The parsed command line.
#pragma once

#include <string>
#include <vector>

namespace kes {

struct Options {
    bool uninstall = false;
    // The quiet road: no question is ever asked; the outcome is the exit code
    // and the log.
    bool quiet = false;
    // On the quiet road, a small progress window (product, step, bar) that
    // closes itself. "--passive" sets `quiet` as well, so that everything
    // else is exactly the quiet road.
    bool passive = false;
    std::string dir;
    std::string lang;
    bool desktop = true;
    bool launch = true;
    bool no_shortcuts = false;
    bool no_registry = false;
    bool no_tasks = false;
    bool delete_user_data = false;
    bool from_temp = false;
    std::vector<unsigned long> wait_pids;
    std::string result_file;
    bool keep_previous = false;
    bool accept_terms = false;
    bool map_services = false;
    // A file of the administrator's choosing that receives a copy of every
    // log line of this run ("--log"), taken literally.
    std::string log_file;
    std::vector<std::string> unknown;
    bool help = false;  // "/?", "-h", "--help": show the usage and end

};

// Never fails, reads nothing; unrecognised arguments land in `unknown`.
Options parse_args(const std::vector<std::string>& argv);

}  // namespace kes
