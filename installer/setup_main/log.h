// The setup log: one UTF-8 file in the temporary folder shared by every run
// and process. Messages are untranslated Turkish.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kes {

// Appends "YYYY-MM-DD HH:MM:SS [pid] message\r\n" with one write; never fails.
void log(std::string_view message);

// How values are written inside log lines.
inline std::string log_bool(bool v) { return v ? "True" : "False"; }
std::string log_list(const std::vector<std::string>& items);  // ['a', 'b'] or []
std::string log_seconds(double seconds);                       // one decimal: "1.5"

}  // namespace kes
