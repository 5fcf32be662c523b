// Test support for the consent module, on both builds: golden files from the
// source tree and a collector of the module's log lines. (Temporary folders
// and the rest are the shared ones of tests/support.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/consent/consent_record.h"
#include "installer/consent/file_access.h"

namespace kes::testing {

// A file of the source tree, e.g. source_path("installer\\consent\\testdata\\x").
inline std::string source_path(std::string_view rel) {
    std::string root = env_get("KES_SOURCE_DIR").value_or(KES_CONSENT_SOURCE_DIR);
#ifdef _WIN32
    if (!root.empty() && root.front() == '/') {
        for (char& c : root)
            if (c == '/') c = '\\';
        root = "Z:" + root;
    }
#endif
    return join_path(root, rel);
}

inline std::string golden(std::string_view name) {
    const auto bytes = system_files().read(source_path(std::string("installer\\consent\\testdata\\") + std::string(name)));
    EXPECT_TRUE(bytes.has_value()) << "missing golden file " << name;
    return bytes.value_or(std::string());
}

// Collects log lines.
struct LogLines {
    std::vector<std::string> lines;
    Logger logger() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

}  // namespace kes::testing
