/*
 * Keeps the place of a failure next to its text. While a ContextError travels up, add_step changes
 * it in place, so handlers must catch it by reference; log_suffix later renders the collected
 * parts for the log.
 */
#include "installer/base/failure.h"

#include <cstdio>

namespace kes {

std::string FailureContext::log_suffix() const {
    if (empty()) return {};
    std::string out;
    auto part = [&out](const char* label, const std::string& value) {
        if (value.empty()) return;
        // The first part written opens the bracket and later ones add a separator. The early
        // return for an empty context guarantees that at least one part is written before the
        // bracket closes.
        out += out.empty() ? " [" : "; ";
        out += label;
        out += value;
    };
    part("adım: ", step);
    part("çağrı: ", call);
    part("yol: ", path);
    if (code && code_is_status) {
        char hex[16];
        // The mask drops the sign extension of a negative status: -1073741515 is
        // 0xFFFFFFFFC0000135 in 64 bits and prints as 0xC0000135.
        std::snprintf(hex, sizeof hex, "0x%08llX", static_cast<unsigned long long>(*code) & 0xFFFFFFFFull);
        part("kod: ", hex);
    } else if (code) {
        part("kod: ", std::to_string(*code));
    }
    return out + "]";
}

std::string failure_text(const std::exception& e) {
    std::string s = e.what();
    const char* blanks = " \t\r\n";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

FailureContext context_of(const std::exception& e) {
    if (auto* c = dynamic_cast<const ContextError*>(&e)) return c->context();
    return {};
}

void add_step(std::exception& e, const std::string& step) {
    auto* c = dynamic_cast<ContextError*>(&e);
    if (!c || step.empty()) return;
    std::string& s = c->context().step;
    s = s.empty() ? step : step + "/" + s;
}

}  // namespace kes
