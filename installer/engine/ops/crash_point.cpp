/*
 * Matches crash specifications against named points and maps finished steps to those points. Both
 * lookups are plain text work and are built everywhere; only the function that ends the process
 * depends on KES_CRASH_HOOKS.
 */
#include "installer/engine/ops/crash_point.h"

#include <charconv>
#include <string>

#ifdef KES_CRASH_HOOKS
#include <windows.h>

#include "installer/base/env.h"
#endif

namespace kes {

bool crash_spec_matches(std::string_view spec, std::string_view name, long n) {
    auto colon = spec.rfind(':');
    if (colon == std::string_view::npos) return spec == name && n == 1;
    if (spec.substr(0, colon) != name) return false;
    long want = 0;
    auto digits = spec.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), want);
    // The whole suffix must be a number: "swap.moved_in:3" matches n = 3, while "swap.moved_in:3x"
    // and "swap.moved_in:" match nothing.
    return ec == std::errc() && end == digits.data() + digits.size() && want == n;
}

std::string_view step_crash_point(std::string_view step_name) {
    for (const StepCrashPoint& row : STEP_CRASH_POINTS) {
        // "move in " thus covers "move in app.exe".
        const bool every = !row.step.empty() && row.step.back() == ' ';
        if (every ? step_name.starts_with(row.step) : step_name == row.step) return row.point;
    }
    return {};
}

#ifdef KES_CRASH_HOOKS
void crash_point(std::string_view name, long n) {
    auto spec = env_get("KES_CRASH_AT");
    if (spec && crash_spec_matches(*spec, name, n)) TerminateProcess(GetCurrentProcess(), 99);
}
#endif

}  // namespace kes
