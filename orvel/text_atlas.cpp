#include "text_atlas.h"

namespace orvel {

struct Atlas_Face {};

Font_Atlas::Font_Atlas() = default;
Font_Atlas::~Font_Atlas() = default;
Font_Atlas::Font_Atlas(Font_Atlas&&) noexcept = default;
Font_Atlas& Font_Atlas::operator=(Font_Atlas&&) noexcept = default;

bool atlas_init(Font_Atlas&, int, int, int) {
    return false;
}
int atlas_add_font(Font_Atlas&, const char*, const uint8_t*, size_t) {
    return -1;
}
bool atlas_add_fallback(Font_Atlas&, int, int) {
    return false;
}
void atlas_set_state(Font_Atlas& a, int font, float size) {
    a.font = font;
    a.size = size;
}
Atlas_Metrics atlas_metrics(const Font_Atlas&) {
    return {};
}
float atlas_quantized_size(float size) {
    return size;
}
Atlas_Iter atlas_iter_init(Font_Atlas&, float x, float y, std::string_view text, bool rasterize) {
    Atlas_Iter it;
    it.begin = it.next = text.data();
    it.end = text.data() + text.size();
    it.x = it.next_x = x;
    it.y = y;
    it.rasterize = rasterize;
    return it;
}
bool atlas_iter_next(Font_Atlas&, Atlas_Iter&, Atlas_Quad&) {
    return false;
}
float atlas_text_advance(Font_Atlas&, std::string_view) {
    return 0;
}
bool atlas_take_dirty(Font_Atlas&, float[4]) {
    return false;
}

}  // namespace orvel
