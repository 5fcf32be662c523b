// Windows test support for the file operations, staging and removal tests:
// a private temporary folder with TEMP/TMP/LOCALAPPDATA/USERPROFILE pointed
// into it, a recorder for the pauses between tries, and small file helpers.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/base/env.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/fileops.h"

namespace kes::testing {

// Records the pauses instead of sleeping; `on_pause` may act between tries.
class PauseRecorder {
public:
    PauseRecorder() {
        prev_ = set_pause_for_tests([this](double s) {
            pauses.push_back(s);
            if (on_pause) on_pause(static_cast<int>(pauses.size()));
        });
    }
    ~PauseRecorder() { set_pause_for_tests(std::move(prev_)); }
    PauseRecorder(const PauseRecorder&) = delete;
    PauseRecorder& operator=(const PauseRecorder&) = delete;

    std::vector<double> pauses;
    std::function<void(int pause_number)> on_pause;

private:
    PauseFn prev_;
};

inline void write_text(const std::string& path, std::string_view bytes) {
    win::create_dirs(win::absolute(path.substr(0, path.find_last_of('\\'))));
    win::write_file(path, bytes);
}

inline std::string read_text(const std::string& path) { return win::read_file(path); }

// Holds a file open without delete sharing, as a running program or a virus
// scanner would: deleting or renaming the file fails while it is held. (Under
// Wine this holds within one process as on Windows.)
inline win::unique_file hold_file(const std::string& path) {
    win::unique_file h(CreateFileW(win::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(static_cast<bool>(h)) << "cannot hold " << path;
    return h;
}

inline void set_readonly(const std::string& path) {
    DWORD a = GetFileAttributesW(win::long_path(path).c_str());
    SetFileAttributesW(win::long_path(path).c_str(), a | FILE_ATTRIBUTE_READONLY);
}

// Sorted names of a folder's entries ("" entries never occur).
inline std::vector<std::string> names_in(const std::string& dir) {
    auto names = win::list_dir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder per test, with the user's folders pointed into it so that
// nothing reaches the real profile; the log lands in <root>\temp.
class OpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        wchar_t tmp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, tmp);
        root = win::absolute(narrow(tmp) + "kes-ops-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(counter++));
        _rmtree(root, 1, 0);
        win::create_dirs(root + "\\temp");
        win::create_dirs(root + "\\profile\\AppData\\Local");
        for (const char* name : {"TEMP", "TMP", "LOCALAPPDATA", "USERPROFILE"}) saved_.push_back(env_get(name));
        env_set("TEMP", root + "\\temp");
        env_set("TMP", root + "\\temp");
        env_set("LOCALAPPDATA", root + "\\profile\\AppData\\Local");
        env_set("USERPROFILE", root + "\\profile");
    }
    void TearDown() override {
        const char* names[] = {"TEMP", "TMP", "LOCALAPPDATA", "USERPROFILE"};
        for (std::size_t i = 0; i < saved_.size(); ++i) env_set(names[i], saved_[i]);
        _rmtree(root, 2, 0);
    }
    std::string path(std::string_view rel) const { return root + "\\" + std::string(rel); }
    std::string log_text() const {
        auto p = root + "\\temp\\Kestrune-Setup.log";
        return win::exists(p) ? read_text(p) : std::string();
    }

    std::string root;

private:
    std::vector<std::optional<std::string>> saved_;
};

}  // namespace kes::testing
