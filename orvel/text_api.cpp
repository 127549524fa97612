#include "renderer.h"
#include "text.h"

namespace orvel {

size_t Wrap_Key_Hash::operator()(const Wrap_Key& k) const {
    return std::hash<std::string>{}(k.text);
}

void draw_text(Renderer&, std::string_view, Font, float, float, Color, float) {}
Text_Size measure_text(Renderer&, std::string_view, Font, float) {
    return {};
}
float text_ascent(Renderer&, Font, float) {
    return 0;
}
std::vector<float> text_line_advances(Renderer&, std::string_view text, Font, float) {
    return std::vector<float>(text.size() + 1, 0.0f);
}
float styled_width(Renderer&, std::string_view, uint32_t, uint32_t, Font, float, std::span<const Text_Style>) {
    return 0;
}
std::vector<std::string_view> split_lines(std::string_view text) {
    return {text};
}
std::string_view expand_tabs(std::string_view text, std::string&) {
    return text;
}
std::vector<std::string_view> wrap_text(Renderer&, std::string_view text, Font, float, float) {
    return {text};
}

}  // namespace orvel
