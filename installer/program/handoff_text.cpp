/*
 * Turns the hand-over between an uninstaller and its temporary copy into text and back, working on
 * strings alone and touching no file or process. The argument list for the copy is built first and
 * then joined into one command line, quoted so that it splits back into the same arguments. The
 * copy's exit code travels as decimal text, and the reader refuses whatever is not a whole int.
 * The name tests and the logon clean-up command decide what counts as a leftover and how its
 * folder is deleted.
 */
#include "installer/program/handoff_text.h"

#include <algorithm>
#include <climits>

#include "installer/base/path_text.h"
#include "installer/foundation/identity.h"

namespace kes {

namespace {

// An empty argument needs quotes too, or it would vanish from the command line and shift those
// after it.
bool needs_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// The last extension of a file name, dot included ("" without one).
std::string_view last_extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool has_prefix_ci(std::string_view name, std::string_view prefix) {
    return name.size() >= prefix.size() && same_text_ci(name.substr(0, prefix.size()), prefix);
}

}  // namespace

std::string quote_arg(std::string_view arg) {
    if (!needs_quotes(arg)) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Each backslash before a quote is doubled, and the quote escaped.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled, or they would escape it.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

// Windows reads the program name by simpler rules, in which a backslash escapes nothing, so the
// path is wrapped without doubling; it must hold no quote itself.
std::string quote_program(std::string_view path) { return "\"" + std::string(path) + "\""; }

std::string join_command_line(const std::vector<std::string>& argv) {
    std::string out;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i) out += ' ';
        out += i == 0 ? quote_program(argv[i]) : quote_arg(argv[i]);
    }
    return out;
}

std::vector<std::string> handoff_command(const Options& opts, const std::string& copy_path,
                                         const std::string& install_dir, unsigned long own_pid,
                                         const std::string& lang, const std::string& result_file) {
    // The copy's path must stay first, because join_command_line quotes the first element as the
    // program.
    std::vector<std::string> args{copy_path, "--uninstall", "--from-temp", "--dir=" + install_dir,
                                  "--wait-pid=" + std::to_string(own_pid), "--lang=" + lang};
    // Without a result file, run_uninstall waits for the handed-over process at the start; with
    // one, that wait is left until after the first stage.
    if (opts.quiet) args.push_back("--result-file=" + result_file);
    if (!opts.log_file.empty()) args.push_back("--log=" + opts.log_file);
    if (opts.quiet) args.push_back("--quiet");
    if (opts.passive) args.push_back("--passive");
    if (opts.no_shortcuts) args.push_back("--no-shortcuts");
    if (opts.no_registry) args.push_back("--no-registry");
    if (opts.no_tasks) args.push_back("--no-tasks");
    if (opts.delete_user_data) args.push_back("--delete-user-data");
    return args;
}

std::string result_text(int code) { return std::to_string(code); }

// Surrounding white space and a minus sign are accepted, so " -5\r\n" gives -5; empty text, a lone
// "-", "+5" and "1 2" give nothing.
std::optional<int> parse_result_text(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!bytes.empty() && is_space(bytes.front())) bytes.remove_prefix(1);
    while (!bytes.empty() && is_space(bytes.back())) bytes.remove_suffix(1);
    bool negative = false;
    if (!bytes.empty() && bytes.front() == '-') {
        negative = true;
        bytes.remove_prefix(1);
    }
    if (bytes.empty()) return std::nullopt;
    long long value = 0;
    for (char c : bytes) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked at each digit, so the sum cannot overflow. The one extra value lets -2147483648
        // through; a positive 2147483648 fails the range check below.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

bool is_result_file_name(std::string_view name) {
    return has_prefix_ci(name, TEMP_COPY_PREFIX) && same_text_ci(last_extension(name), ".result");
}

bool is_temp_copy_name(std::string_view name) {
    if (!has_prefix_ci(name, TEMP_COPY_PREFIX)) return false;
    std::string_view ext = last_extension(name);
    return same_text_ci(ext, ".exe") || same_text_ci(ext, ".result") || same_text_ci(ext, ".tmp");
}

// After the prefix come digits, one dash, then ASCII letters or digits: 1234-aB9 passes, while
// 1234, 1234-, -aB9 and 12-a-b fail.
bool is_temp_copy_folder_name(std::string_view name) {
    if (!has_prefix_ci(name, TEMP_COPY_PREFIX)) return false;
    const std::string_view rest = name.substr(TEMP_COPY_PREFIX.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return false;
    for (char c : rest.substr(0, dash))
        if (c < '0' || c > '9') return false;
    for (char c : rest.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// Neither step descends: del leaves subfolders alone and rd without /s removes only an empty
// folder, so a folder holding a subfolder stays.
std::optional<std::string> logon_cleanup_command(std::string_view cmd_exe, std::string_view folder) {
    if (!is_absolute(folder)) return std::nullopt;
    const std::string dir = absolute_form(folder, "C:\\");
    const std::string name = base_name(dir);
    // A drive root is its own parent and is refused, or the command would delete the root's files.
    if (name.empty() || parent_path(dir) == dir) return std::nullopt;
    // cmd expands percent signs even inside quotes, and a quote or line break would end the quoted
    // path early.
    for (std::string_view text : {cmd_exe, std::string_view(dir)})
        if (text.find_first_of("%!\"\r\n") != std::string_view::npos) return std::nullopt;
    // Both steps name the folder in full, so that neither can reach anything
    // else however the line is split; the folder goes only when its files
    // went, and without the folder there is nothing to delete.
    const std::string command =
        quote_program(cmd_exe) + " /d /c del /f /q /a \"" + dir + "\\*\" && rd \"" + dir + "\"";
    // A command over the limit is dropped whole, not shortened.
    if (command.size() > RUN_ONCE_LIMIT) return std::nullopt;
    return command;
}

// The first occurrence keeps its place: 8, 4, 8 gives 8, 4.
std::vector<unsigned long> distinct_pids(const std::vector<unsigned long>& pids) {
    std::vector<unsigned long> out;
    for (unsigned long pid : pids)
        if (std::find(out.begin(), out.end(), pid) == out.end()) out.push_back(pid);
    return out;
}

}  // namespace kes
