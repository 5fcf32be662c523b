// The text side of the hand-off to the uninstaller's temporary copy: the copy's
// command line, the result file's content and the names in the temporary
// folder. Portable: no Windows headers, built and tested natively too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/command_line/options.h"

namespace kes {

// One argument quoted so that CommandLineToArgvW (and the C runtime) give it
// back unchanged: left as it is when it holds no blank, tab, line break or
// double quote and is not empty; otherwise in double quotes, with a double
// quote inside written as \" and the backslashes that precede a double quote
// (or the closing quote) doubled. C:\a b\ becomes "C:\a b\\".
std::string quote_arg(std::string_view arg);

// The program, the first item of a command line. CommandLineToArgvW reads it
// without backslash escapes, up to the next double quote, so it is put in
// double quotes as it is (a Windows path never holds a double quote).
std::string quote_program(std::string_view path);

// A whole command line: argv[0] is the program, the rest are arguments.
std::string join_command_line(const std::vector<std::string>& argv);

// The copy's arguments, program first: --uninstall, --from-temp, --dir,
// --wait-pid of the handing-over process, --lang, in quiet mode the result
// file, the administrator's log file when there is one, then the switches the
// copy must honour that are set in `opts` (in passive mode the copy shows the
// progress window while this process waits as in quiet mode).
// The program runs as one process (no launcher process keeps the executable
// open), so only its own process id is passed to be waited for.
std::vector<std::string> handoff_command(const Options& opts, const std::string& copy_path,
                                         const std::string& install_dir, unsigned long own_pid,
                                         const std::string& lang, const std::string& result_file);

// The content of a result file: the decimal code in ASCII, "-" when negative,
// nothing else.
std::string result_text(int code);

// The code a result file holds: ASCII only, surrounding white space ignored,
// optionally one leading minus sign, then decimal digits, within the range of
// int. Anything else is nothing.
std::optional<int> parse_result_text(std::string_view bytes);

// File names in the temporary folder, compared without regard to letter case:
// a result file is TEMP_COPY_PREFIX...".result"; the hand-off's files
// (copy, result file, write file) end in ".exe", ".result" or ".tmp".
bool is_result_file_name(std::string_view name);
bool is_temp_copy_name(std::string_view name);
// A temporary copy's folder: TEMP_COPY_PREFIX, decimal digits, "-", then only
// a-z and 0-9 (the random part), compared without regard to letter case.
bool is_temp_copy_folder_name(std::string_view name);

// The command that empties and removes one folder of the hand-off's own (a
// temporary copy's folder, or the parking folder beside an installation) at
// the user's next logon: the system's command interpreter `cmd_exe` deletes
// the files in it (never a subfolder) and then removes the folder when it is
// empty, each step naming the folder in full; when the folder is gone by then
// it does nothing. Nothing when no such command can be made
// safely: the folder holds a character the interpreter would expand (%, !),
// a double quote, or the command would be longer than a logon command may be
// (RUN_ONCE_LIMIT characters).
inline constexpr std::size_t RUN_ONCE_LIMIT = 259;
std::optional<std::string> logon_cleanup_command(std::string_view cmd_exe, std::string_view folder);

// Each id once, in the order of its first appearance.
std::vector<unsigned long> distinct_pids(const std::vector<unsigned long>& pids);

}  // namespace kes
