// A test's own user: a TempDir with TEMP and TMP pointed at root\temp,
// USERPROFILE at root\profile and LOCALAPPDATA at root\profile\AppData\Local
// (so the setup log lands in root\temp), and by default HKEY_CURRENT_USER
// redirected to a scratch key. Everything is put back and removed at the end.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/hkcu_override_win.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kes::testing {

class Sandbox {
public:
    enum class Registry { overridden, real };
    explicit Sandbox(Registry registry = Registry::overridden);
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& root() const { return dir_.root(); }
    std::string path(std::string_view rel) const { return dir_.path(rel); }
    std::string operator/(std::string_view rel) const { return dir_.path(rel); }
    std::string make_dir(std::string_view rel) const { return dir_.make_dir(rel); }
    std::string write(std::string_view rel, std::string_view bytes) const { return dir_.write(rel, bytes); }
    bool exists(std::string_view rel) const { return dir_.exists(rel); }
    std::vector<std::string> list(std::string_view rel = {}) const { return dir_.list(rel); }

    std::string temp() const { return path("temp"); }
    std::string profile() const { return path("profile"); }
    std::string local_appdata() const { return path("profile\\AppData\\Local"); }

    // Sets (or removes) a variable until the sandbox goes.
    void set_env(const std::string& name, const std::optional<std::string>& value) { env_.set(name, value); }

    // The setup log so far: its text, and its messages without time and process id.
    std::string log_text() const;
    std::vector<std::string> log_messages() const;

    bool registry_isolated() const { return hkcu_ && hkcu_->isolated(); }
    // The key that stands for HKEY_CURRENT_USER (nullptr with Registry::real).
    HKEY scratch_key() const { return hkcu_ ? hkcu_->key() : nullptr; }

private:
    TempDir dir_;
    ScopedEnv env_;
    std::optional<HkcuOverride> hkcu_;
};

// A fixture with a fresh Sandbox (the real registry) per test: `root`,
// `path(rel)` and the log as members.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        box_.emplace(Sandbox::Registry::real);
        root = box_->root();
    }
    void TearDown() override { box_.reset(); }

    std::string path(std::string_view rel) const { return box_->path(rel); }
    std::string log_text() const { return box_->log_text(); }
    std::vector<std::string> log_messages() const { return box_->log_messages(); }

    std::string root;

private:
    std::optional<Sandbox> box_;
};

}  // namespace kes::testing
