#include "installer/wizard/window_kit_win.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "installer/wizard/gdi_win.h"

namespace kes {
namespace {

void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// An .ico file of one 16x16 image of 32 bits a pixel, all of it `argb`.
std::string ico_file(std::uint32_t argb) {
    std::string image;
    put32(image, 40);  // BITMAPINFOHEADER
    put32(image, 16);
    put32(image, 32);  // the colour and the mask rows
    put16(image, 1);
    put16(image, 32);
    for (int i = 0; i < 6; ++i) put32(image, 0);
    for (int i = 0; i < 16 * 16; ++i) put32(image, argb);
    image += std::string(16 * 4, '\0');  // the mask: every pixel shown
    std::string file;
    put16(file, 0);
    put16(file, 1);
    put16(file, 1);
    file += std::string{16, 16, 0, 0};
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<std::uint32_t>(image.size()));
    put32(file, 6 + 16);
    return file + image;
}

SIZE icon_size(HICON icon) {
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return {0, 0};
    BITMAP bm{};
    ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    return {bm.bmWidth, bm.bmHeight};
}

TEST(IconFromBytes, AnIconFileGivesItsImage) {
    win::unique_hicon icon(icon_from_ico_bytes(ico_file(0xFF1F5FBF), 16, 16));
    ASSERT_TRUE(icon);
    const SIZE size = icon_size(icon.get());
    EXPECT_EQ(size.cx, 16);
    EXPECT_EQ(size.cy, 16);
}

TEST(IconFromBytes, BytesThatAreNoIconFileGiveNone) {
    const std::string good = ico_file(0xFF000000);
    std::string beyond = good;  // the image's place lies past the end
    beyond[6 + 12] = static_cast<char>(0xF0);
    std::string kind = good;  // a cursor file, not an icon file
    kind[2] = 2;
    for (const std::string& bytes : {std::string(), good.substr(0, 5), good.substr(0, 21), beyond, kind,
                                     std::string("not an icon at all")}) {
        win::unique_hicon icon(icon_from_ico_bytes(bytes, 16, 16));
        EXPECT_FALSE(icon) << bytes.size() << " bytes";
    }
}

}  // namespace
}  // namespace kes
