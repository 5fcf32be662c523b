// windows_language() for the Windows build.
#include <windows.h>

#include "installer/i18n/i18n.h"

namespace kes {

std::string windows_language() {
    // Primary language identifier: the low 10 bits of the LANGID.
    const int primary = GetUserDefaultUILanguage() & 1023;
    for (const Language& l : LANGUAGES)
        if (l.windows_primary == primary) return std::string(l.code);
    return "";
}

}  // namespace kes
