// HKEY_CURRENT_USER of this process redirected to a scratch key of its own
// (HKCU\Software\KestruneTests\<random>) for the life of the object. At the
// end the redirection is undone and the scratch key is deleted with everything
// in it; the parent goes too once no other test's key is left in it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "installer/base/handle_win.h"

namespace kes::testing {

class HkcuOverride {
public:
    // A key that cannot be made or redirected to is a failure of the test,
    // and isolated() is false.
    HkcuOverride();
    ~HkcuOverride();
    HkcuOverride(const HkcuOverride&) = delete;
    HkcuOverride& operator=(const HkcuOverride&) = delete;

    bool isolated() const { return overridden_; }
    // The key that stands for HKEY_CURRENT_USER.
    HKEY key() const { return key_.get(); }
    // Its path under the real HKEY_CURRENT_USER, for a child process to
    // redirect to the same key.
    const std::string& key_path() const { return path_; }

private:
    std::string path_;
    win::unique_hkey key_;
    bool overridden_ = false;
};

// A REG_SZ value of HKEY_CURRENT_USER\key, or nullopt.
std::optional<std::string> reg_text(const std::string& key, const std::string& name);
// Sets a value of HKEY_CURRENT_USER\key, creating the key.
bool reg_set(const std::string& key, const std::string& name, DWORD type, const void* data, DWORD size);
bool reg_set_text(const std::string& key, const std::string& name, const std::string& value);

}  // namespace kes::testing
