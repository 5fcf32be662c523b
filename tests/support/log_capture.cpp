/*
 * Reads the setup log back from a folder and splits it into messages, and points TEMP and TMP at a
 * fresh folder so that the log lands there.
 */
#include "tests/support/log_capture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/foundation/identity.h"

namespace kes::testing {

std::vector<std::string> log_messages(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);  // a record may hold a bare "\n"
        if (end == std::string_view::npos) end = text.size();
        const std::string line(text.substr(start, end - start));
        const auto at = line.find("] ");
        out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        // For a last record without "\r\n", end is the text's size, so start passes it and the
        // loop stops.
        start = end + 2;
    }
    return out;
}

std::string log_text_in(const std::string& dir) {
    std::string path = join_path(dir, LOG_NAME);
#ifdef _WIN32
    std::ifstream in(std::filesystem::path(widen(path)), std::ios::binary);
#else
    std::replace(path.begin(), path.end(), '\\', '/');
    std::ifstream in(path, std::ios::binary);
#endif
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// dir_ is declared before env_, so the variables are restored before the folder they name is
// removed.
LogCapture::LogCapture() : dir_("kes-log") {
    env_.set("TEMP", dir_.root());
    env_.set("TMP", dir_.root());
}

}  // namespace kes::testing
