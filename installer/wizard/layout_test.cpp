#include "installer/wizard/layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "installer/base/utf.h"
#include "installer/consent/bidi.h"

namespace kes {
namespace {

// Bands of fixed heights that note where they were placed.
struct Placed {
    std::map<std::string, LayoutRect> at;
    LayoutBand band(const std::string& name, LayoutBand::Where where, int height, int above = 0, int below = 0) {
        LayoutBand b;
        b.where = where;
        b.above = above;
        b.below = below;
        b.height = [height](int) { return height; };
        b.place = [this, name](int x, int y, int w, int h) { at[name] = LayoutRect{x, y, w, h}; };
        return b;
    }
};

TEST(StackBands, TopDownBottomUpAndTheFillBetween) {
    using W = LayoutBand::Where;
    Placed p;
    std::vector<LayoutBand> bands = {
        p.band("heading", W::top, 30, 0, 6),
        p.band("note", W::bottom, 20, 4, 0),
        p.band("text", W::top, 40, 10, 2),
        p.band("doc", W::fill, 999, 5, 7),
        p.band("check", W::bottom, 16, 0, 3),
    };
    stack_bands(bands, 28, 500, 100, 400);
    EXPECT_EQ(p.at["heading"].y, 100);
    EXPECT_EQ(p.at["text"].y, 100 + 30 + 6 + 10);   // 146
    EXPECT_EQ(p.at["note"].y, 400 - 20);            // the first bottom band is lowest
    EXPECT_EQ(p.at["check"].y, 400 - 20 - 4 - 3 - 16);
    // The fill band: below "text" (146 + 40 + 2) plus its own 5, down to above
    // "check" (357) less its own 7.
    EXPECT_EQ(p.at["doc"].y, 193);
    EXPECT_EQ(p.at["doc"].h, 357 - 7 - 193);
    for (const auto& [name, r] : p.at) {
        EXPECT_EQ(r.x, 28) << name;
        EXPECT_EQ(r.w, 500) << name;
    }
}

TEST(StackBands, AFillBandWithoutRoomGetsNoNegativeHeight) {
    using W = LayoutBand::Where;
    Placed p;
    stack_bands({p.band("top", W::top, 300), p.band("fill", W::fill, 0), p.band("bottom", W::bottom, 300)}, 0, 100, 0,
                400);
    EXPECT_EQ(p.at["fill"].h, 0);
}

TEST(StackBands, SaysHowMuchTheFillBandLacksOfItsLeastHeight) {
    using W = LayoutBand::Where;
    Placed p;
    LayoutBand fill = p.band("fill", W::fill, 0);
    fill.min_height = 150;
    // 400 - 100 - 180 leaves 120: 30 short; with 60 more it is enough.
    EXPECT_EQ(stack_bands({p.band("top", W::top, 100), fill, p.band("bottom", W::bottom, 180)}, 0, 100, 0, 400), 30);
    EXPECT_EQ(p.at["fill"].h, 120);
    EXPECT_EQ(stack_bands({p.band("top", W::top, 100), fill, p.band("bottom", W::bottom, 180)}, 0, 100, 0, 460), 0);
    EXPECT_EQ(p.at["fill"].h, 180);
    EXPECT_EQ(stack_bands({p.band("top", W::top, 100), p.band("bottom", W::bottom, 180)}, 0, 100, 0, 400), 0);
}

FooterInput footer(bool rtl) {
    FooterInput in;
    in.window_width = 620;
    in.window_height = 500;
    in.margin_left = in.margin_right = 28;
    in.margin_top = 8;
    in.margin_bottom = 18;
    in.back = {88, 28};
    in.next = {100, 28};
    in.cancel = {90, 28};
    in.message_wrap = 300;
    in.line_height = 18;
    in.message_height = [](int) { return 90; };  // a long message: cut to two lines
    in.rtl = rtl;
    return in;
}

TEST(FooterLayout, CancelNextBackFromTheTrailingEdgeAndMirrored) {
    const FooterLayout ltr = footer_layout(footer(false));
    EXPECT_EQ(ltr.cancel.x, 620 - 28 - 90);
    EXPECT_EQ(ltr.next.x, ltr.cancel.x - 8 - 100);
    EXPECT_EQ(ltr.back.x, ltr.next.x - 8 - 88);
    EXPECT_EQ(ltr.message.x, 28);
    const FooterLayout rtl = footer_layout(footer(true));
    EXPECT_EQ(rtl.cancel.x, 28);
    EXPECT_EQ(rtl.next.x, 28 + 90 + 8);
    EXPECT_EQ(rtl.back.x, 28 + 90 + 8 + 100 + 8);
    EXPECT_EQ(rtl.message.x + rtl.message.w, 620 - 28);
    // Mirror images of each other, at the same height.
    for (auto [a, b] : {std::pair{ltr.cancel, rtl.cancel}, {ltr.next, rtl.next}, {ltr.back, rtl.back},
                        {ltr.message, rtl.message}}) {
        EXPECT_EQ(a.x + a.w, 620 - b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.w, b.w);
    }
}

TEST(FooterLayout, TwoLinesOfMessageWhateverItSays) {
    FooterInput in = footer(false);
    const FooterLayout long_message = footer_layout(in);
    EXPECT_EQ(long_message.message.h, 2 * 18 + 4);
    EXPECT_EQ(long_message.height, 8 + 2 * 18 + 4 + 18);
    in.message_height = [](int) { return 0; };
    const FooterLayout none = footer_layout(in);
    EXPECT_EQ(none.height, long_message.height);
    EXPECT_EQ(none.next.y, long_message.next.y);  // the buttons stay put
    // The message keeps clear of the buttons: at most the room left of Back.
    EXPECT_LE(long_message.message.x + long_message.message.w, long_message.back.x);
}

TEST(RtlCaption, EmbedsRightToLeftCaptionsOnce) {
    const std::string arabic = "\xD8\xA7\xD9\x84\xD8\xAA\xD8\xA7\xD9\x84\xD9\x8A Kestrune";  // "التالي Kestrune"
    const std::string embedded = rtl_caption(arabic);
    EXPECT_EQ(embedded, std::string(BIDI_RLE) + arabic + std::string(BIDI_PDF));
    EXPECT_EQ(rtl_caption(embedded), embedded);
    EXPECT_EQ(rtl_caption("Next"), "Next");
    EXPECT_EQ(rtl_caption(""), "");
}

TEST(AccessKeys, OneLetterEachWithoutChangingTheWords) {
    struct Case {
        std::vector<std::string> captions, marked;
    };
    const Case cases[] = {
        // The footer, then a page's own: a word's first letter when it is free.
        {{"Back", "Next", "Cancel", "Browse…"}, {"&Back", "&Next", "&Cancel", "B&rowse…"}},
        {{"Zurück", "Installieren", "Abbrechen", "Durchsuchen…"},
         {"&Zurück", "&Installieren", "&Abbrechen", "&Durchsuchen…"}},
        // Letter case never tells two keys apart; a later word's first letter comes before inner letters.
        {{"Open", "open in browser"}, {"&Open", "open &in browser"}},
        // Turkish dotted capital İ and i are one key.
        {{"İleri", "iptal"}, {"&İleri", "i&ptal"}},
        // Nothing left: no key, the caption unchanged; a '&' of its own doubled.
        {{"ab", "ba", "a&b"}, {"&ab", "&ba", "a&&b"}},
        // Arabic letters, never the embedding marks or the ellipsis.
        {{"\u202B\u0627\u0633\u062A\u0639\u0631\u0627\u0636\u2026\u202C"},
         {"\u202B&\u0627\u0633\u062A\u0639\u0631\u0627\u0636\u2026\u202C"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> marked = with_access_keys(c.captions);
        EXPECT_EQ(marked, c.marked);
        for (std::size_t i = 0; i < marked.size(); ++i) EXPECT_EQ(without_access_key(marked[i]), c.captions[i]);
    }
    EXPECT_EQ(access_key_of("B&rowse"), U'r');
    EXPECT_EQ(access_key_of("&Next"), U'n');
    EXPECT_EQ(access_key_of("a&&b"), 0u);
    EXPECT_EQ(access_key_folded(U'N'), U'n');
    EXPECT_EQ(access_key_folded(U'\u0130'), U'i');  // İ
}

// Ten pixels a code point: what fits is counted in characters.
TEST(ShortenMiddle, KeepsStartAndEndAroundAnEllipsis) {
    auto measure = [](std::string_view t) { return 10.0 * static_cast<double>(to_utf32(t).size()); };
    struct Case {
        std::string text;
        double width;
        std::string shown;
    } cases[] = {
        {"C:\\Apps\\Kestrune", 160, "C:\\Apps\\Kestrune"},          // fits: whole
        {"C:\\Verzeichnis\\Kestrune", 100, "C:\\V\u2026trune"},  // 4 + … + 5: the end gets the odd one
        {"C:\\Verzeichnis\\Kestrune", 95, "C:\\V\u2026rune"},
        {"\u00C7\u00C7\u00C7\u00C7\u00C7\u00C7", 40, "\u00C7\u2026\u00C7\u00C7"},  // cut between code points
        {"abcdef", 5, "\u2026"},                                   // nothing else fits
    };
    for (const Case& c : cases) EXPECT_EQ(shorten_middle(c.text, c.width, measure), c.shown) << c.text;
}

}  // namespace
}  // namespace kes
