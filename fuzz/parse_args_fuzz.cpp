// Command lines: NUL-separated arguments. parse_args must never fail, and every
// argument must be either consumed by a flag or kept as typed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "installer/command_line/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string cur;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    args.push_back(cur);
    kes::Options o = kes::parse_args(args);
    if (o.unknown.size() > args.size()) __builtin_trap();
    for (unsigned long pid : o.wait_pids)
        if (pid == 0) __builtin_trap();
    return 0;
}
