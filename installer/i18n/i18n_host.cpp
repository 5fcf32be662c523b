// windows_language() for the native (non-Windows) build: there is no Windows
// user-interface language, so the answer is always the empty text.
#include "installer/i18n/i18n.h"

namespace kes {

std::string windows_language() { return ""; }

}  // namespace kes
