#include "installer/wizard/layout.h"

#include <algorithm>

#include "installer/consent/bidi.h"

namespace kes {

void stack_bands(const std::vector<LayoutBand>& bands, int x, int width, int top, int bottom) {
    const LayoutBand* fill = nullptr;
    for (const LayoutBand& b : bands) {
        if (b.where == LayoutBand::Where::fill) {
            fill = &b;
            continue;
        }
        int h = b.height(width);
        if (b.where == LayoutBand::Where::top) {
            top += b.above;
            b.place(x, top, width, h);
            top += h + b.below;
        } else {
            bottom -= b.below;
            bottom -= h;
            b.place(x, bottom, width, h);
            bottom -= b.above;
        }
    }
    if (fill) {
        int y = top + fill->above;
        int h = std::max(0, bottom - fill->below - y);
        fill->place(x, y, width, h);
    }
}

FooterLayout footer_layout(const FooterInput& in) {
    FooterLayout out;
    const int inner_left = in.margin_left, inner_right = in.window_width - in.margin_right;
    const LayoutSize cancel = in.cancel, next = in.next, back = in.back;
    int bh = std::max({cancel.h, next.h, back.h});
    int buttons_w = cancel.w + 8 + next.w + 8 + back.w;
    int rest = std::max(0, inner_right - inner_left - buttons_w - 8);
    int err_w = std::min(in.message_wrap, rest);
    int err_h = in.message_height(err_w);
    // Room for two lines of message whatever it says, so the buttons stay put.
    int content = std::max(bh, 2 * in.line_height + 4);
    err_h = std::min(err_h, content);
    out.height = in.margin_top + content + in.margin_bottom;
    int top = in.window_height - in.margin_bottom - content;
    int by = top + (content - bh) / 2;
    if (!in.rtl) {  // from the right edge: Cancel, Next, Back; the message on the left
        int xr = inner_right;
        out.cancel = {xr - cancel.w, by, cancel.w, bh};
        xr -= cancel.w + 8;
        out.next = {xr - next.w, by, next.w, bh};
        xr -= next.w + 8;
        out.back = {xr - back.w, by, back.w, bh};
        out.message = {inner_left, top + (content - err_h) / 2, err_w, err_h};
    } else {  // the mirror image
        int xl = inner_left;
        out.cancel = {xl, by, cancel.w, bh};
        xl += cancel.w + 8;
        out.next = {xl, by, next.w, bh};
        xl += next.w + 8;
        out.back = {xl, by, back.w, bh};
        out.message = {inner_right - err_w, top + (content - err_h) / 2, err_w, err_h};
    }
    return out;
}

std::string rtl_caption(std::string_view caption) {
    if (caption.empty() || caption.find(BIDI_RLE) != std::string_view::npos || !has_rtl_chars(caption))
        return std::string(caption);
    return std::string(BIDI_RLE) + std::string(caption) + std::string(BIDI_PDF);
}

}  // namespace kes
