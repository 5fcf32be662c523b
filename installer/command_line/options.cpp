/*
 * Turns the argument list into an Options value in one pass from left to right. Names are matched
 * in lower case, while values keep their spelling and are cleaned of outer blanks and quotes.
 * Nothing here fails: an argument that matches no option is collected in unknown, for the caller
 * to judge.
 */
#include "installer/command_line/options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kes {

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Blanks go first and quotes second, so blanks inside the quotes survive.
std::string clean_value(std::string_view v) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return std::string(v);
}

// A process id: decimal digits only, greater than zero, and small enough to be one.
bool parse_pid(std::string_view v, unsigned long& out) {
    // Ten digits hold the largest 32-bit value, and the cap keeps n far from overflowing 64 bits.
    if (v.empty() || v.size() > 10) return false;
    unsigned long long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // Ten digits can still be too many: 4294967296 is refused. out is written only on success.
    if (n == 0 || n > 0xFFFFFFFFull) return false;
    out = static_cast<unsigned long>(n);
    return true;
}

}  // namespace

// Reading starts at index 0, so the list must not include the program's own name. When a text
// option is repeated the last value wins, while process ids add up.
Options parse_args(const std::vector<std::string>& argv) {
    Options o;
    constexpr std::array<std::string_view, 5> quiet_flags = {"--quiet", "/s", "/quiet", "--silent", "-q"};
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        const std::string whole = lower_ascii(arg);
        const std::size_t eq = arg.find('=');
        // For --Dir=C:\Apps the key is --dir, and the value is cut from arg so that it keeps its
        // case. Flags are compared with the whole argument, so --quiet=1 goes to unknown.
        const std::string key = eq == std::string::npos ? whole : lower_ascii(std::string_view(arg).substr(0, eq));

        if (std::find(quiet_flags.begin(), quiet_flags.end(), whole) != quiet_flags.end()) {
            o.quiet = true;
        } else if (whole == "--passive" || whole == "/passive") {
            // Passive implies quiet, so code that tests only quiet covers both.
            o.quiet = true;
            o.passive = true;
        } else if (whole == "--uninstall" || whole == "/uninstall") {
            o.uninstall = true;
        } else if (key == "--dir" || key == "--lang" || key == "--wait-pid" || key == "--result-file" ||
                   key == "--log") {
            std::string raw;
            // Stepping i here keeps the value from being read again as an option. At the end of
            // the list the value stays empty.
            if (eq != std::string::npos) raw = arg.substr(eq + 1);
            else if (i + 1 < argv.size()) raw = argv[++i];
            std::string value = clean_value(raw);
            if (key == "--dir") o.dir = value;
            else if (key == "--lang") o.lang = value;
            else if (key == "--result-file") o.result_file = value;
            else if (key == "--log") o.log_file = value;
            else if (unsigned long pid; parse_pid(value, pid)) o.wait_pids.push_back(pid);
        } else if (whole == "--no-desktop") {
            o.desktop = false;
        } else if (whole == "--no-launch") {
            o.launch = false;
        } else if (whole == "--no-shortcuts") {
            o.no_shortcuts = true;
        } else if (whole == "--no-registry") {
            o.no_registry = true;
        } else if (whole == "--no-tasks") {
            o.no_tasks = true;
        } else if (whole == "--delete-user-data") {
            o.delete_user_data = true;
        } else if (whole == "--from-temp") {
            o.from_temp = true;
        } else if (whole == "--keep-previous") {
            o.keep_previous = true;
        } else if (whole == "--accept-terms") {
            o.accept_terms = true;
        } else if (whole == "--map-services") {
            o.map_services = true;
        } else if (whole == "/?" || whole == "-h" || whole == "--help") {
            o.help = true;
        } else {
            o.unknown.push_back(arg);
        }
    }
    return o;
}

}  // namespace kes
