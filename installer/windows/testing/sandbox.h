// Windows test support: a private folder with LOCALAPPDATA, USERPROFILE, TEMP
// and TMP pointed into it, and HKEY_CURRENT_USER redirected to a scratch key;
// everything is put back and removed at the end of the test.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/foundation/locations.h"

namespace kes::testing {

// The environment and the registry redirection belong to the whole process, so two of these must
// not overlap on different threads.
class Sandbox {
public:
    Sandbox() {
        static std::atomic<int> counter{0};
        // The process id and the counter make the name unique among running tests: the first
        // sandbox of process 4120 works in "kes-integ-4120-0" and uses "4120-0" for its registry
        // key.
        const std::string id = std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
        wchar_t tmp[MAX_PATH + 1];
        // Asked before TEMP and TMP are changed below, so the sandbox lies in the real temporary
        // folder and not inside itself.
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
        root_ = join_path(strip_trailing_seps(narrow(std::wstring(tmp, n))), "kes-integ-" + id);
        win::create_dirs(root_);
        for (const char* dir : {"Local", "Profile", "Temp"}) win::create_dirs(join_path(root_, dir));
        set_env("LOCALAPPDATA", join_path(root_, "Local"));
        set_env("USERPROFILE", join_path(root_, "Profile"));
        set_env("TEMP", join_path(root_, "Temp"));
        set_env("TMP", join_path(root_, "Temp"));

        scratch_key_ = L"Software\\KesIntegTest\\" + widen(id);
        // The key has to be created before the redirection, as HKEY_CURRENT_USER means the scratch
        // key afterwards. A failure here does not throw; it leaves overridden_ false, which a test
        // can ask through registry_isolated().
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, scratch_key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              scratch_.put(), nullptr) == ERROR_SUCCESS)
            overridden_ = ::RegOverridePredefKey(HKEY_CURRENT_USER, scratch_.get()) == ERROR_SUCCESS;
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox() {
        // The redirection is lifted first, since the deletions below would otherwise look for the
        // scratch path inside the scratch key.
        if (overridden_) ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        scratch_.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratch_key_.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\KesIntegTest");  // only when no other test's key is left
        // Restored in reverse, because a variable set twice is saved twice. If TEMP went from A to
        // the sandbox and then to B, the sandbox value is put back first and A last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) env_set(it->first, it->second);
        // With an error code the removal reports a failure, such as a file still open, without
        // throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(win::long_path(root_)), ec);
    }

    bool registry_isolated() const { return overridden_; }
    // The key that stands for HKEY_CURRENT_USER.
    HKEY scratch_key() const { return scratch_.get(); }
    const std::string& root() const { return root_; }
    std::string path(std::string_view rel) const { return join_path(root_, rel); }
    std::string make_dir(std::string_view rel) const {
        std::string p = path(rel);
        win::create_dirs(p);
        return p;
    }
    // Writes a file, creating its folder.
    std::string write(std::string_view rel, std::string_view bytes) const {
        std::string p = path(rel);
        win::create_dirs(parent_path(p));
        win::write_file(p, bytes);
        return p;
    }

    // The messages of the setup log so far (without time and process id).
    std::vector<std::string> log_messages() const {
        std::vector<std::string> out;
        if (!win::is_file(log_path())) return out;
        const std::string text = win::read_file(log_path());
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            // The last line may lack its break. For "a\r\nb", of size 4, the first line ends at 1
            // and the next starts at 3; that one ends at 4, and start becomes 6, which ends the
            // loop.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            const auto at = line.find("] ");
            out.push_back(at == std::string::npos ? line : line.substr(at + 2));
            start = end + 2;
        }
        return out;
    }

    // The old value is saved before the change, so the destructor also undoes what a test sets
    // through this method.
    void set_env(const std::string& name, const std::optional<std::string>& value) {
        saved_.emplace_back(name, env_get(name));
        env_set(name, value);
    }

private:
    std::string root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::wstring scratch_key_;
    win::unique_hkey scratch_;
    bool overridden_ = false;
};

}  // namespace kes::testing
