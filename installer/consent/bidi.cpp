/*
 * Breaks label text into lines and marks those that hold right-to-left characters. bidi_text fills
 * lines greedily, word by word, one paragraph at a time, and only then asks has_rtl_chars about
 * each finished line. without_trailing_marks stands apart: bidi_text does not call it, so a
 * TextMeasure that needs it must apply it itself. Positions are byte offsets, while the line limit
 * counts characters.
 */
#include "installer/consent/bidi.h"

#include <vector>

#include "installer/consent/text_scan.h"

namespace kes {

namespace {

bool is_rtl_char(char32_t c) { return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFC); }

bool is_arabic_mark(char32_t c) {
    return (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
           (c >= 0x06D6 && c <= 0x06ED && c != 0x06DD && c != 0x06DE && c != 0x06E5 && c != 0x06E6 && c != 0x06E9);
}

}  // namespace

bool has_rtl_chars(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = text::decode_at(s, i);
        if (is_rtl_char(c.cp)) return true;
        // The step is the decoded length in bytes, which must be at least 1 for the loop to end.
        i += c.len;
    }
    return false;
}

std::string_view without_trailing_marks(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const auto c = text::decode_before(text, end);
        if (!is_arabic_mark(c.cp)) break;
        end -= c.len;
    }
    return text.substr(0, end);
}

std::string bidi_text(std::string_view text, double width, const TextMeasure& measure, std::size_t max_chars) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view paragraph =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);

        std::string line;
        std::size_t line_chars = 0;
        for (const std::string_view word : text::split_words(paragraph)) {
            const std::size_t word_chars = text::length(word);
            if (line.empty()) {
                line.assign(word);
                line_chars = word_chars;
                continue;
            }
            std::string candidate = line + ' ' + std::string(word);
            const std::size_t candidate_chars = line_chars + 1 + word_chars;
            // The character limit is tested first, which can spare a measurement. With a limit of
            // 5, "ab cd" counts 2 + 1 + 2 = 5 and stays, while adding "ef" gives 8 and starts a
            // new line.
            if (candidate_chars > max_chars || (width > 0 && measure && measure(candidate) > width)) {
                lines.push_back(std::move(line));
                line.assign(word);
                line_chars = word_chars;
            } else {
                line = std::move(candidate);
                line_chars = candidate_chars;
            }
        }
        lines.push_back(std::move(line));  // an empty paragraph gives an empty line

        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        // The embedding comes after the breaking, so its two marks count neither towards max_chars
        // nor towards the measured width.
        if (has_rtl_chars(lines[i])) {
            out += BIDI_RLE;
            out += lines[i];
            out += BIDI_PDF;
        } else {
            out += lines[i];
        }
    }
    return out;
}

}  // namespace kes
