#pragma once

#include <functional>
#include <string>

namespace kes {

// Progress report: a fraction from 0 to 1 and an already translated status text.
// An empty function reports nothing.
using Progress = std::function<void(double fraction, const std::string& text)>;

}  // namespace kes
