// Environment variables of this process changed for a scope: at the end each
// variable is back as it was before the first change, its value or its absence.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/base/env.h"

namespace kes::testing {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) env_set(it->first, it->second);
    }

    // Sets (or, with nullopt, removes) `name` until the end of the scope.
    void set(const std::string& name, const std::optional<std::string>& value) {
        saved_.emplace_back(name, env_get(name));
        env_set(name, value);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kes::testing
