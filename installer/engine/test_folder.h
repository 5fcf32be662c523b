// Test support (Windows build): a temporary folder removed at the end of the
// test, and environment variables restored at the end of a scope.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"

namespace kes {

class TestFolder {
public:
    TestFolder() {
        static std::atomic<int> counter{0};
        wchar_t tmp[MAX_PATH + 1];
        DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
        root_ = join_path(narrow(std::wstring(tmp, n)),
                          "kes-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++));
        win::create_dirs(root_);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    ~TestFolder() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(win::long_path(root_)), ec);
    }
    const std::string& root() const { return root_; }
    // Creates root\name (and parents) and returns its path.
    std::string make_dir(std::string_view name) const {
        std::string p = join_path(root_, name);
        win::create_dirs(p);
        return p;
    }

private:
    std::string root_;
};

// Sets variables for a scope and restores the previous values afterwards.
class EnvScope {
public:
    EnvScope() = default;
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;
    ~EnvScope() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) env_set(it->first, it->second);
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        saved_.emplace_back(name, env_get(name));
        env_set(name, value);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kes
