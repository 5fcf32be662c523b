// Test support, portable: a private temporary folder that TEMP and TMP point
// at for the life of the object, so that the setup log is written there and
// can be read back.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "installer/base/env.h"
#include "installer/foundation/identity.h"

namespace kes::testing {

class LogCapture {
public:
    LogCapture() {
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("kes-integ-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
        for (const char* name : {"TEMP", "TMP"}) {
            saved_.emplace_back(name, env_get(name));
            env_set(name, dir_.string());
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() {
        for (auto& [name, value] : saved_) env_set(name, value);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    const std::filesystem::path& dir() const { return dir_; }

    // The messages logged so far (without time and process id).
    std::vector<std::string> messages() const {
        std::ifstream in(dir_ / LOG_NAME, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> out;
        std::string line;
        while (std::getline(all, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto at = line.find("] ");
            out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return out;
    }

private:
    std::filesystem::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kes::testing
