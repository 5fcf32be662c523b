// The pauses between tries of the file operations, recorded instead of slept;
// `on_pause` may act between tries (release a held file, say). The test links
// the file operations (kes_engine_ops) itself.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "installer/engine/ops/fileops.h"

namespace kes::testing {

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

}  // namespace kes::testing
