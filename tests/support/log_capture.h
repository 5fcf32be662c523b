// The setup log of a test: TEMP and TMP point at a folder of the test's own
// for the life of the object, so that the log is written there and can be
// read back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kes::testing {

// The messages of a log text, one per "\r\n"-ended record, without the "[time pid] " prefix.
std::vector<std::string> log_messages(std::string_view text);

// The text of the setup log in `dir` ("" when there is none).
std::string log_text_in(const std::string& dir);

class LogCapture {
public:
    LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& dir() const { return dir_.root(); }
    std::string text() const { return log_text_in(dir_.root()); }
    std::vector<std::string> messages() const { return log_messages(text()); }

private:
    TempDir dir_;
    ScopedEnv env_;
};

}  // namespace kes::testing
