// Test support for the consent module, on both builds: a temporary folder
// removed at the end of the test, files written through the module's own
// file access, golden files from the source tree, a log collector.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/consent/consent_record.h"
#include "installer/consent/file_access.h"

namespace kes::testing {

inline std::string native_text(const std::filesystem::path& p) {
#ifdef _WIN32
    return narrow(p.wstring());
#else
    return p.string();
#endif
}

class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        const auto base = std::filesystem::temp_directory_path();
        // Wine reuses process ids, and a folder an earlier run could not
        // remove (paths beyond 260 characters) must not be taken over.
        do {
            root_ = join_path(strip_trailing_seps(native_text(base)),
                              "kes-consent-" + std::to_string(current_process_id()) + "-" + std::to_string(counter++));
        } while (std::filesystem::exists(path(root_)));
        system_files().create_dirs(root_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ec;
#ifdef _WIN32
        std::filesystem::remove_all(std::filesystem::path(L"\\\\?\\" + widen(root_)), ec);  // also beyond 260 characters
#else
        std::filesystem::remove_all(path(root_), ec);
#endif
    }

    const std::string& root() const { return root_; }
    std::string operator/(std::string_view rel) const { return join_path(root_, rel); }

    // A std::filesystem path for a path text of this module (native separators).
    static std::filesystem::path path(const std::string& text) {
#ifdef _WIN32
        return std::filesystem::path(widen(text));
#else
        std::string p = text;
        for (char& c : p)
            if (c == '\\') c = '/';
        return std::filesystem::path(p);
#endif
    }

    // Writes root\rel with its parent folders.
    std::string write(std::string_view rel, std::string_view bytes) const {
        const std::string p = join_path(root_, rel);
        system_files().create_dirs(parent_path(p));
        system_files().write(p, bytes);
        return p;
    }

    bool exists(std::string_view rel) const {
        std::error_code ec;
        return std::filesystem::exists(path(join_path(root_, rel)), ec);
    }

    // Names of the entries of root\rel, sorted.
    std::vector<std::string> list(std::string_view rel = {}) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path(rel.empty() ? root_ : join_path(root_, rel)), ec))
            names.push_back(native_text(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string root_;
};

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
