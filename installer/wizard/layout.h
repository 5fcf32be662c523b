// Where the wizard's widgets go, as plain arithmetic over sizes: the bands of
// a page stacked in the body, the footer's buttons and message in reading
// order (mirrored for a right-to-left language), and the caption of a push
// button holding right-to-left text. No window is touched here; the window
// measures its widgets and moves them where these functions say.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

// One horizontal band of a page. Bands are stacked from the top, or from the
// bottom upward; the one "fill" band takes what is left.
struct LayoutBand {
    enum class Where { top, bottom, fill } where = Where::top;
    int above = 0, below = 0;
    // A fill band's least height; stack_bands says how much it lacks.
    int min_height = 0;
    std::function<int(int width)> height;
    std::function<void(int x, int y, int w, int h)> place;
};

// Places the bands in the body between `top` and `bottom`, each `width`
// wide at `x`: top bands downward from `top` and bottom bands upward from
// `bottom`, each in its list order, with its space above and below; then the
// fill band (the last one when several are given) in what is left between
// them (never a negative height). A fill band's height function is not asked.
// Returns how many pixels the fill band lacks of its min_height (0 when none).
int stack_bands(const std::vector<LayoutBand>& bands, int x, int width, int top, int bottom);

struct LayoutRect {
    int x = 0, y = 0, w = 0, h = 0;
};
struct LayoutSize {
    int w = 0, h = 0;
};

// The footer row: Back, Next and Cancel, and the message beside them.
struct FooterInput {
    int window_width = 0, window_height = 0;
    int margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    LayoutSize back, next, cancel;
    int message_wrap = 0;                     // the message's widest width
    int line_height = 0;                      // of the message's font
    std::function<int(int width)> message_height;  // of the message wrapped at `width`
    bool rtl = false;
};
struct FooterLayout {
    LayoutRect back, next, cancel, message;
    int height = 0;  // of the footer, margins included
};
// From the right edge Cancel, Next, Back, 8 pixels apart, the message at the
// left edge (the mirror image in a right-to-left language). The row holds two
// lines of message whatever it says, so the buttons stay put; a longer
// message is cut to that height.
FooterLayout footer_layout(const FooterInput& in);

// `text` as it fits in `max_width` (as `measure` gives widths): whole when it
// fits, else its start and its end with "…" between them, as much of both as
// fits (the end gets the odd character: a path's last folder names it), cut
// only between code points. Never shorter than "…" alone.
std::string shorten_middle(std::string_view text, double max_width,
                           const std::function<double(std::string_view)>& measure);

// A push button's caption holding right-to-left characters, as one
// right-to-left embedding (so that a Latin word in it keeps its place);
// any other caption, and one embedded already, as it is.
std::string rtl_caption(std::string_view caption);

// Access keys (Alt and a letter) for a row of captions, in order: each
// caption gets a '&' before the first letter of one of its words that no
// caption before it took (else before any such letter), letters compared
// without regard to case; a caption with every letter taken gets none. The
// visible words stay as they are; a '&' of the caption itself is doubled.
std::vector<std::string> with_access_keys(const std::vector<std::string>& captions);
// A caption as with_access_keys received it: its mark removed, "&&" back to "&".
std::string without_access_key(std::string_view caption);
// The key of a caption marked by with_access_keys, in lower case; 0 when none.
char32_t access_key_of(std::string_view caption);
// A typed character in lower case, to compare with access_key_of.
char32_t access_key_folded(char32_t typed);

}  // namespace kes
