// Right-to-left line layout for the wizard's labels. The label component
// orders a wrapped right-to-left paragraph wrongly (full stops at the start of
// lines, Latin names in the wrong place), so Arabic text is broken into lines
// beforehand and every line holding right-to-left characters is wrapped in an
// explicit right-to-left embedding: each line is then laid out as one run.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kes {

inline constexpr std::size_t BIDI_MAX_CHARS = 80;
inline constexpr std::string_view BIDI_RLE = "\xE2\x80\xAB";  // U+202B RIGHT-TO-LEFT EMBEDDING
inline constexpr std::string_view BIDI_PDF = "\xE2\x80\xAC";  // U+202C POP DIRECTIONAL FORMATTING

// The pixel width of a text in the label's font.
using TextMeasure = std::function<double(std::string_view text)>;

// True when the text holds a character of U+0590..U+08FF or U+FB1D..U+FEFC.
bool has_rtl_chars(std::string_view text);

// The text without the nonspacing marks it ends in (Arabic harakat and
// tanwin: U+0610..U+061A, U+064B..U+065F, U+0670, U+06D6..U+06ED but the two
// that are no marks). They take no width of their own, so the text measures
// the same without them; and Wine's shaping reads before the first glyph of a
// right-to-left run that begins with one (the last character of the text), a
// crash ("... بدلاً" measured as a line).
std::string_view without_trailing_marks(std::string_view text);

// Breaks each LF-separated paragraph into lines of whole words, at most
// `max_chars` characters and (when `width` > 0) at most `width` pixels by
// `measure`; lines with right-to-left characters are embedded. A word longer
// than the limits stands alone on its line. `measure` is called at most once
// per word, and only for candidates of two or more words.
std::string bidi_text(std::string_view text, double width, const TextMeasure& measure,
                      std::size_t max_chars = BIDI_MAX_CHARS);

}  // namespace kes
