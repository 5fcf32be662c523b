#include "installer/consent/bidi.h"

#include <gtest/gtest.h>

#include <vector>

namespace kes {
namespace {

const std::string RLE(BIDI_RLE), PDF(BIDI_PDF);
const std::string ALEF = "\xD8\xA7";  // U+0627, one character, two bytes

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Bidi, RightToLeftCharacters) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"Kestrune 8.2", false},
        {"\xEF\xBB\xBF", false},         // U+FEFF
        {"\xE2\x80\xAB", false},         // U+202B itself
        {"\xD6\x8F", false},             // U+058F, just before Hebrew
        {"\xD6\x90", true},              // U+0590
        {"\xE0\xA3\xBF", true},          // U+08FF
        {"\xEF\xAC\x9D", true},          // U+FB1D Hebrew presentation form
        {"\xEF\xBB\xBC", true},          // U+FEFC
        {"a \xD8\xA7 b", true},
    };
    for (const auto& [text, rtl] : cases) EXPECT_EQ(has_rtl_chars(text), rtl) << text;
}

TEST(Bidi, TheMarksATextEndsInAreLeftOutOfItsMeasure) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"بدلاً", "بدلا"},                        // tanwin after the alef, at the end
        {"استخدم بدلاً", "استخدم بدلا"},
        {"بدلًا", "بدلًا"},                        // the mark inside the word stays
        {"معدَّل", "معدَّل"},
        {"مثبَّ", "مثب"},                          // fatha and shadda, both
        {"بدلاً.", "بدلاً."},                      // a full stop after it
        {"\xD9\xB0", ""},                          // U+0670 alone
        {"\xDB\x9D", "\xDB\x9D"},                  // U+06DD, in the range but no mark
        {"Kestrune 2.0.0", "Kestrune 2.0.0"},
        {std::string("a\xCC\x81"), std::string("a\xCC\x81")},  // a Latin accent is not Arabic's
        {std::string("\xD9"), std::string("\xD9")},            // a cut sequence stands as it is
    };
    for (const auto& [text, measured] : cases) EXPECT_EQ(without_trailing_marks(text), measured) << text;
}

TEST(Bidi, CharacterLimitCountsCodePoints) {
    const std::string word = repeat("abcdefghij", 1);
    // Ten-character words, no width limit: seven fit in 76 characters, the eighth starts a new line.
    const std::string seven = repeat(word + " ", 6) + word;
    EXPECT_EQ(bidi_text(repeat(word + " ", 7) + word, 0, {}), seven + "\n" + word);

    // The same with two-byte Arabic letters: counted as characters, and embedded.
    const std::string aword = repeat(ALEF, 10);
    const std::string aseven = repeat(aword + " ", 6) + aword;
    EXPECT_EQ(bidi_text(repeat(aword + " ", 7) + aword, 0, {}), RLE + aseven + PDF + "\n" + RLE + aword + PDF);

    // A word longer than the limit stays whole.
    EXPECT_EQ(bidi_text(repeat(ALEF, 120), 0, {}), RLE + repeat(ALEF, 120) + PDF);
    EXPECT_EQ(bidi_text("ab cd ef", 0, {}, 5), "ab cd\nef");
}

TEST(Bidi, ParagraphsAndWhiteSpace) {
    EXPECT_EQ(bidi_text("", 0, {}), "");
    EXPECT_EQ(bidi_text("a\n\nb", 0, {}), "a\n\nb");
    EXPECT_EQ(bidi_text("  a \t b\xC2\xA0" "c  \n", 0, {}), "a b c\n");
    // Mixed Arabic and the Latin product name: marked; Latin only: not.
    EXPECT_EQ(bidi_text(ALEF + " Kestrune\nKestrune Setup", 0, {}),
              RLE + ALEF + " Kestrune" + PDF + "\nKestrune Setup");
}

TEST(Bidi, MeasuresOncePerWordAndOnlyMultiWordCandidates) {
    std::vector<std::string> measured;
    const TextMeasure width_of = [&](std::string_view s) {
        measured.emplace_back(s);
        return 10.0 * static_cast<double>(s.size());
    };
    // 30 pixels: "aa bb" (50) is too wide, so each word stands alone.
    EXPECT_EQ(bidi_text("aa bb cc", 30, width_of), "aa\nbb\ncc");
    EXPECT_EQ(measured, (std::vector<std::string>{"aa bb", "bb cc"}));

    measured.clear();
    EXPECT_EQ(bidi_text("a b c", 50, width_of), "a b c");
    EXPECT_EQ(measured, (std::vector<std::string>{"a b", "a b c"}));

    // The character limit decides first: no measurement for an over-long candidate.
    measured.clear();
    EXPECT_EQ(bidi_text("aaa bbb", 1000, width_of, 5), "aaa\nbbb");
    EXPECT_TRUE(measured.empty());

    // Zero width: no limit by width, measure never called.
    EXPECT_EQ(bidi_text("aa bb", 0, width_of), "aa bb");
    EXPECT_TRUE(measured.empty());

    // A measure that reports everything as too wide: one word per line.
    EXPECT_EQ(bidi_text(ALEF + " " + ALEF, 1, [](std::string_view) { return 1e9; }),
              RLE + ALEF + PDF + "\n" + RLE + ALEF + PDF);
}

}  // namespace
}  // namespace kes
