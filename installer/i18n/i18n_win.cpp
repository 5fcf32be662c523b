// windows_language() for the Windows build.
#include <windows.h>

#include "installer/i18n/i18n.h"

namespace kes {

std::string windows_language() {
    // Primary language identifier: the low 10 bits of the LANGID.
    switch (GetUserDefaultUILanguage() & 1023) {
        case 31: return "tr";  // LANG_TURKISH
        case 9: return "en";   // LANG_ENGLISH
        case 7: return "de";   // LANG_GERMAN
        case 12: return "fr";  // LANG_FRENCH
        case 10: return "es";  // LANG_SPANISH
        case 1: return "ar";   // LANG_ARABIC
        default: return "";
    }
}

}  // namespace kes
