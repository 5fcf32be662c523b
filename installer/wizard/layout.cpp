/*
 * Works out where a page's bands and the footer's widgets go, and prepares caption texts. Sizes
 * come in as numbers or through callbacks that measure; stack_bands hands its results back through
 * each band's place callback, while footer_layout returns rectangles. The access key functions
 * share one notation: with_access_keys writes the '&' marks and doubled "&&" that
 * without_access_key and access_key_of read back. No state is kept between calls.
 */
#include "installer/wizard/layout.h"

#include <algorithm>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/consent/bidi.h"

namespace kes {

int stack_bands(const std::vector<LayoutBand>& bands, int x, int width, int top, int bottom) {
    const LayoutBand* fill = nullptr;
    // `top` and `bottom` move towards each other as bands are placed. The fill band waits until
    // after the loop, because its room is known only once both have stopped.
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
    if (!fill) return 0;
    int y = top + fill->above;
    int h = std::max(0, bottom - fill->below - y);
    fill->place(x, y, width, h);
    // The lack is counted from the clamped height, so an overlap of the other bands is not in it:
    // with y at 300, an end at 100 and a least height of 150 the result is 150, not 350.
    // layout_body asks again after each growth.
    return std::max(0, fill->min_height - h);
}

FooterLayout footer_layout(const FooterInput& in) {
    FooterLayout out;
    const int inner_left = in.margin_left, inner_right = in.window_width - in.margin_right;
    const LayoutSize cancel = in.cancel, next = in.next, back = in.back;
    int bh = std::max({cancel.h, next.h, back.h});
    int buttons_w = cancel.w + 8 + next.w + 8 + back.w;
    // What the buttons, their two gaps and a third gap beside the message leave: in a window 620
    // wide with margins of 28 and buttons of 90, 100 and 88 that is 564 - 294 - 8 = 262, which
    // then limits a message_wrap of 300.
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

std::string shorten_middle(std::string_view text, double max_width,
                           const std::function<double(std::string_view)>& measure) {
    if (measure(text) <= max_width) return std::string(text);
    const std::u32string s = to_utf32(text);
    if (s.empty()) return {};
    auto with_kept = [&s](std::size_t kept) {
        const std::size_t head = kept / 2, tail = kept - head;
        return from_utf32(std::u32string_view(s).substr(0, head)) + "\u2026" +
               from_utf32(std::u32string_view(s).substr(s.size() - tail));
    };
    // The most characters kept that still fit: widths grow with the count.
    std::size_t lo = 0, hi = s.size() - 1;
    // `lo` characters fit, or `lo` is 0 and was never measured; more than `hi` do not fit. `mid`
    // is rounded up so that `lo = mid` makes progress: with lo 3 and hi 4, rounding down would
    // give 3 again without end.
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (measure(with_kept(mid)) <= max_width) lo = mid;
        else hi = mid - 1;
    }
    return with_kept(lo);
}

std::string rtl_caption(std::string_view caption) {
    if (caption.empty() || caption.find(BIDI_RLE) != std::string_view::npos || !has_rtl_chars(caption))
        return std::string(caption);
    return std::string(BIDI_RLE) + std::string(caption) + std::string(BIDI_PDF);
}

namespace {

// A character that can be an access key: a letter or digit, not a blank,
// punctuation, a symbol or a direction mark.
bool key_candidate(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;               // punctuation, marks, symbols
    if (c == 0x060C || c == 0x061B || c == 0x061F || (c >= 0x066A && c <= 0x066D) || c == 0x0640) return false;
    if (c >= 0x064B && c <= 0x065F) return false;               // Arabic vowel marks
    return true;
}

}  // namespace

char32_t access_key_folded(char32_t typed) {
    std::u32string one = to_utf32(fold_case(from_utf32(std::u32string(1, typed))));
    return one.size() == 1 ? one[0] : typed;
}

std::string without_access_key(std::string_view caption) {
    std::string out;
    // Going by bytes is enough, since in UTF-8 the byte of '&' never occurs inside a longer
    // character. "a&&b &c" becomes "a&b c".
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += caption[i];
    }
    return out;
}

char32_t access_key_of(std::string_view caption) {
    std::u32string s = to_utf32(caption);
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != U'&') continue;
        if (s[i + 1] != U'&') return access_key_folded(s[i + 1]);
        // Steps over the second '&' of a pair, so that in "a&&b" it is not taken for a mark before
        // b.
        ++i;
    }
    return 0;
}

std::vector<std::string> with_access_keys(const std::vector<std::string>& captions) {
    std::vector<char32_t> taken;
    std::vector<std::string> out;
    for (const std::string& caption : captions) {
        std::u32string s = to_utf32(caption);
        auto free_at = [&](std::size_t i) {
            return key_candidate(s[i]) &&
                   std::find(taken.begin(), taken.end(), access_key_folded(s[i])) == taken.end();
        };
        // s.size() stands for no key found, and both loops stop as soon as `at` differs from it.
        // After "Back" has taken b, "Browse" finds no free word start in the first loop and gets r
        // from the second.
        std::size_t at = s.size();
        for (std::size_t i = 0; i < s.size() && at == s.size(); ++i)  // a word's first letter
            if ((i == 0 || !key_candidate(s[i - 1])) && free_at(i)) at = i;
        for (std::size_t i = 0; i < s.size() && at == s.size(); ++i)  // any letter
            if (free_at(i)) at = i;
        std::u32string marked;
        // key_candidate refuses '&', so the mark never lands on an '&' that is being doubled.
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (i == at) marked += U'&';
            marked += s[i];
            if (s[i] == U'&') marked += U'&';
        }
        if (at < s.size()) taken.push_back(access_key_folded(s[at]));
        out.push_back(from_utf32(marked));
    }
    return out;
}

}  // namespace kes
