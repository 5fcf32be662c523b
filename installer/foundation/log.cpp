/*
 * Formats lists and durations for log lines; items are quoted but not escaped, so a quote inside
 * one stays as it is.
 */
#include "installer/foundation/log.h"

#include <cstdio>

namespace kes {

std::string log_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += "'" + items[i] + "'";
    }
    return out + "]";
}

std::string log_seconds(double seconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", seconds);
    return buf;
}

}  // namespace kes
