#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "installer/i18n/i18n.h"

namespace kes {

// Progress report: a fraction from 0 to 1 and an already translated status text.
// An empty function reports nothing.
using Progress = std::function<void(double fraction, const std::string& text)>;

// Reports `fraction` with the status text `msgid` in the setup's language;
// nothing (not even the lookup) when `progress` is empty.
inline void report(const Progress& progress, double fraction, std::string_view msgid) {
    if (progress) progress(fraction, _(msgid));
}

}  // namespace kes
