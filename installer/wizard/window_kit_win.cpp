#include "installer/wizard/window_kit_win.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <exception>
#include <string>
#include <typeinfo>

#include "installer/foundation/log.h"

namespace kes {

double display_scale() {
    HDC screen = ::GetDC(nullptr);
    if (!screen) return 1.0;
    int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    if (dpi <= 0) return 1.0;
    return std::clamp(dpi / 96.0, 1.0, 3.0);
}

HFONT create_ui_font(const wchar_t* face, int points, int weight, bool underline, double dpi) {
    LOGFONTW lf{};
    lf.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
    lf.lfWeight = weight;
    lf.lfUnderline = underline ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return ::CreateFontIndirectW(&lf);
}

void log_unexpected(const char* where) {
    try {
        throw;
    } catch (const std::exception& e) {
        log(std::string("beklenmeyen hata:\n") + where + ": " + typeid(e).name() + ": " + e.what());
    } catch (...) {
        log(std::string("beklenmeyen hata:\n") + where + ": bilinmeyen istisna");
    }
}

}  // namespace kes
