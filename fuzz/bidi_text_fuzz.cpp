// Right-to-left layout of label texts: lines are made of the input's words in
// order, every line with right-to-left characters is embedded, no line
// exceeds the limits unless it is a single word, and the measuring operation
// is called at most once per word.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/consent/bidi.h"
#include "installer/consent/text_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t max_chars = 1 + data[0] % 100;
    const double width = data[1] < 32 ? 0.0 : data[1] * 2.0;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    std::size_t calls = 0;
    const kes::TextMeasure measure = [&](std::string_view s) {
        ++calls;
        return static_cast<double>(s.size());
    };
    const std::string out = kes::bidi_text(text, width, measure, max_chars);

    const auto in_words = kes::text::split_words(text);
    if (calls > in_words.size()) __builtin_trap();

    std::vector<std::string_view> out_words;
    std::size_t start = 0;
    while (start <= out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string_view line(out.data() + start, end - start);
        if (kes::has_rtl_chars(line)) {
            // The embedding added around the line; what the input held stays.
            if (line.size() < 6 || line.substr(0, 3) != kes::BIDI_RLE ||
                line.substr(line.size() - 3) != kes::BIDI_PDF)
                __builtin_trap();
            line = line.substr(3, line.size() - 6);
        }
        const auto words = kes::text::split_words(line);
        if (words.size() > 1 && kes::text::length(line) > max_chars) __builtin_trap();
        out_words.insert(out_words.end(), words.begin(), words.end());
        start = end + 1;
    }
    if (out_words != in_words) __builtin_trap();
    return 0;
}
