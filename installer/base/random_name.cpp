/*
 * Builds a name by uniform draws straight from the random device; index 35 is '9', which leaves
 * out the ending null.
 */
#include "installer/base/random_name.h"

#include <random>

namespace kes {

std::string random_name(std::size_t length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::uniform_int_distribution<int> pick(0, 35);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += alphabet[pick(rd)];
    return out;
}

}  // namespace kes
