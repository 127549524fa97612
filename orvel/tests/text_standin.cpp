// Stand-in definitions until the text API lands; removed at the merge.
#include "text_pending.h"  // test-only stand-in for the text API while it is being built

namespace orvel {
void draw_text(Renderer&, std::string_view, Font, float, float, Color, float) {}
// Every byte counts as half of `size` wide and the height is 1.2 times `size`, so four bytes at
// size 20 give 40 by 24. Line breaks and multi-byte characters get no special treatment.
Vec2 measure_text(Renderer&, std::string_view text, Font, float size) {
    return {float(text.size()) * size * 0.5f, size * 1.2f};
}
float text_ascent(Renderer&, Font, float size) {
    return size * 0.9f;
}
// One entry per byte boundary, the end included, so empty text still gives {0} and "ab" at size 10
// gives {0, 5, 10}. The last entry equals the width from measure_text.
std::vector<float> text_line_advances(Renderer&, std::string_view text, Font, float size) {
    std::vector<float> out(text.size() + 1);
    for (size_t i = 0; i <= text.size(); ++i) out[i] = float(i) * size * 0.5f;
    return out;
}
// Styles are ignored here. `start` and `end` are byte offsets. The early return keeps a reversed
// range from becoming a huge unsigned length, and `start` must lie within the text or substr
// throws.
float styled_width(Renderer& r, std::string_view text, int start, int end, Font font, float size,
                   std::span<const Text_Style>) {
    if (start >= end) return 0;
    return measure_text(r, text.substr(size_t(start), size_t(end - start)), font, size)[0];
}
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t b = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            out.push_back(text.substr(b, i - b));
            // Steps over the '\n' of a "\r\n" pair, so "a\r\nb" gives two lines and not an empty
            // one between them.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            b = i + 1;
        }
    }
    // A break at the very end opens no further line, but empty text still yields one: "a\n" gives
    // {"a"} and "" gives {""}.
    if (b < text.size() || out.empty()) out.push_back(text.substr(b));
    return out;
}
std::string_view expand_tabs(std::string_view text) {
    return text;
}
std::vector<std::string_view> wrap_text(Renderer&, std::string_view text, Font, float, float) {
    return split_lines(text);
}
}  // namespace orvel
namespace orvel {
Image_Entry* image_cache_get(Renderer&, std::string_view) {
    return nullptr;
}
}  // namespace orvel
