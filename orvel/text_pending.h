// Stand-in for the text API's declarations until they land; removed at the merge.
#pragma once

#include <cstdint>

#include "orvel.h"

namespace orvel {
using Font = int32_t;
enum class Text_Weight : uint64_t { Regular = 0, Bold = 1 };
struct Text_Style {
    int start = 0, end = 0;
    Color color{};
    Text_Weight weight = Text_Weight::Regular;
    bool italic = false;
    Font font = 0;
    float size = 0;
};
}  // namespace orvel

#include <span>
#include <string_view>
#include <vector>

namespace orvel {
struct Renderer;
// On the quor back end `y` is the baseline, shared by the whole text: callers split lines
// themselves.
void draw_text(Renderer& r, std::string_view text, Font font, float x, float y, Color color, float size);
Vec2 measure_text(Renderer& r, std::string_view text, Font font, float size);
// What a caller adds to a line's top edge to get the baseline. With ascent 800, descent -200 and
// size 20, the quor back end gives 20 · 800 / 1000 = 16.
float text_ascent(Renderer& r, Font font, float size);
// From the quor back end, three bytes give four entries: entry i is the caret's x before byte i.
std::vector<float> text_line_advances(Renderer& r, std::string_view text, Font font, float size);
float styled_width(Renderer& r, std::string_view text, int start, int end, Font font, float size,
                   std::span<const Text_Style> styles);
std::vector<std::string_view> split_lines(std::string_view text);
std::string_view expand_tabs(std::string_view text);
std::vector<std::string_view> wrap_text(Renderer& r, std::string_view text, Font font, float max_width, float size);
}  // namespace orvel

#include "vk.h"
namespace orvel {
struct Image_Entry {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet dset = VK_NULL_HANDLE;
    uint32_t width = 0, height = 0, mip_count = 0;
    bool external = false;
    uint64_t last_use = 0;
};
// Check for null, as draw_glyph does. Colour glyph pages are entries here too and can be evicted,
// so look the entry up again rather than keep the pointer.
Image_Entry* image_cache_get(Renderer& r, std::string_view path);
}  // namespace orvel
