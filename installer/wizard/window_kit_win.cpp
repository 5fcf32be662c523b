/*
 * Supplies the measurements, fonts and icons that windows are built from, and the logging for
 * exceptions caught in their message handling. The functions share no state. display_scale comes
 * first in a window's set-up, because sizes are multiplied by its result. Fonts and icons are
 * returned as raw handles that the caller must destroy.
 */
#include "installer/wizard/window_kit_win.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "installer/foundation/log.h"

namespace kes {

double display_scale() {
    HDC screen = ::GetDC(nullptr);
    if (!screen) return 1.0;
    int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    if (dpi <= 0) return 1.0;
    // 144 dots per inch give 1.5, and 384 would give 4 but are held at 3. The process must be DPI
    // aware before this call, or Windows reports 96.
    return std::clamp(dpi / 96.0, 1.0, 3.0);
}

HFONT create_ui_font(const wchar_t* face, int points, int weight, bool underline, double dpi) {
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading: 10 points at 96
    // dots per inch give -13.
    lf.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
    lf.lfWeight = weight;
    lf.lfUnderline = underline ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    // Copies at most 31 characters; the zeroed structure supplies the closing null.
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return ::CreateFontIndirectW(&lf);
}

void log_unexpected(const char* where) {
    try {
        // Rethrows the current exception to learn its type; with none being handled this ends the
        // process.
        throw;
    } catch (const std::exception& e) {
        log(std::string("beklenmeyen hata:\n") + where + ": " + typeid(e).name() + ": " + e.what());
    } catch (...) {
        log(std::string("beklenmeyen hata:\n") + where + ": bilinmeyen istisna");
    }
}

HICON icon_from_ico_bytes(std::string_view bytes, int cx, int cy) {
    // An .ico file is a directory of images (6-byte header, 16-byte entries
    // that give each image's place in the file). Windows chooses among icon
    // images by a resource directory, whose 14-byte entries give an id
    // instead: one is made from the file's, the id being the entry's number.
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16; };
    if (bytes.size() < 6 || u16(0) != 0 || u16(2) != 1) return nullptr;
    const std::size_t count = u16(4);
    if (count == 0 || bytes.size() < 6 + 16 * count) return nullptr;
    std::vector<BYTE> dir(6 + 14 * count);
    std::copy_n(bytes.data(), 6, dir.begin());
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = 6 + 16 * i;
        const std::uint32_t size = u32(from + 8), offset = u32(from + 12);
        // Subtracting after the first test avoids a wrapped sum. In a 1150-byte file, offset 240
        // leaves 910 bytes, so an image of 1128 is refused.
        if (offset > bytes.size() || size > bytes.size() - offset || size == 0) return nullptr;
        BYTE* to = dir.data() + 6 + 14 * i;
        std::copy_n(bytes.data() + from, 12, to);  // width, height, colours, planes, bits, size
        const auto id = static_cast<WORD>(i + 1);
        to[12] = static_cast<BYTE>(id & 0xFF);
        to[13] = static_cast<BYTE>(id >> 8);
    }
    const int id = ::LookupIconIdFromDirectoryEx(dir.data(), TRUE, cx, cy, LR_DEFAULTCOLOR);
    // The id becomes an index below, so it must lie within 1 to count; 0 means no image was found.
    if (id < 1 || static_cast<std::size_t>(id) > count) return nullptr;
    const std::size_t entry = 6 + 16 * static_cast<std::size_t>(id - 1);
    std::vector<BYTE> image(bytes.begin() + u32(entry + 12), bytes.begin() + u32(entry + 12) + u32(entry + 8));
    return ::CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000, cx, cy,
                                      LR_DEFAULTCOLOR);
}

}  // namespace kes
