// The setup log: one UTF-8 file in the temporary folder shared by every run
// and process. Messages are untranslated Turkish.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

// Appends "YYYY-MM-DD HH:MM:SS [pid] message\r\n" with one write; never fails.
void log(std::string_view message);

// From now on every line of this process goes to `path` as well, appended in
// the same form (the administrator's --log file). The path is taken as it is
// given (no environment references are expanded) and made absolute; its
// folders are created. A file that cannot be written is noted once in the
// shared log and then left alone; nothing else changes. The shared log itself
// is never written twice. Returns the absolute path (empty for an empty
// `path`). Call it once, before a second thread logs. Windows build only.
// A longer `path` is refused as it is (noted in the shared log; the answer is
// empty), so a path of thousands of folders cannot keep the run busy.
inline constexpr std::size_t MAX_LOG_COPY_PATH = 4096;
std::string set_log_copy(std::string_view path);

// How values are written inside log lines. The words are the log format's own
// ("True", "False", "None" for a missing value): tools that read our logs and
// the tests match them, so they stay as they are.
inline std::string log_bool(bool v) { return v ? "True" : "False"; }
inline std::string log_optional(const std::optional<std::string>& v) { return v ? *v : "None"; }
std::string log_list(const std::vector<std::string>& items);  // ['a', 'b'] or []
std::string log_seconds(double seconds);                       // one decimal: "1.5"

}  // namespace kes
