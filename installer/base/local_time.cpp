/*
 * Reads the clock and converts it into a local tm, with no static buffer shared between threads.
 */
#include "installer/base/local_time.h"

namespace kes {

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    return tm;
}

}  // namespace kes
