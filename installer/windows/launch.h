// Starting a program that must stand on its own: the installed application
// after the wizard, and the uninstaller's temporary copy.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kes {

// Environment names compare as Windows compares them: ordinal, ignoring the
// case of ASCII letters (upper-cased, which is also the order Windows wants
// an environment block sorted in).
struct EnvNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using ChildEnv = std::map<std::string, std::string, EnvNameLess>;

// ---- portable ----

// The variables of an environment block ("NAME=value\0...\0\0"). Entries
// whose name starts with "=" (a drive's current folder, "=C:=C:\x") keep it.
ChildEnv parse_environment_block(std::wstring_view block);
// The block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT: sorted, each
// "NAME=value" ended by a NUL, one more NUL at the end.
std::wstring environment_block(const ChildEnv& env);
// A program path as the whole command line: in double quotes when it holds a
// blank or a tab.
std::string command_line_for(std::string_view program);

// A copy of this process's environment for a child process.
ChildEnv clean_child_env();

// ---- Windows build ----

// Starts EXE_NAME in `install_dir`, detached, in its own process group, with
// `install_dir` as working folder, clean_child_env() and no inherited
// handles; does not wait. False (and a log line) when it cannot be started.
bool launch_app(const std::string& install_dir);

}  // namespace kes
