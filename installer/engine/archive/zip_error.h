// The one error type of the ZIP code: a damaged, unsupported or hostile
// archive, or an unsafe member name. Portable (no <windows.h>).
#pragma once

#include <stdexcept>

namespace kes {

// A damaged, unsupported or hostile archive, or an unsafe member name.
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kes
