// The renderer's text state. For now it holds only the 8-bit glyph atlas image that every
// target's default descriptor set samples; the text back ends fill it in later.
#pragma once

#include <cstdint>

#include "vk.h"

namespace orvel {

struct Renderer;

struct Text {
    VkImage atlas_image = VK_NULL_HANDLE;
    VkDeviceMemory atlas_mem = VK_NULL_HANDLE;
    VkImageView atlas_view = VK_NULL_HANDLE;
    uint32_t atlas_w = 0, atlas_h = 0;
    bool atlas_uploaded = false;  // the image has left the undefined layout
};

// Start-up of the text back ends: at present the atlas image, cleared to zero coverage.
bool text_init(Renderer& r);
bool text_create_gpu_image(Text& text, Renderer& r);
// Synchronous upload of a rectangle of 8-bit pixels (row length `stride` bytes) into the image.
bool vk_upload_r8_region(Renderer& r, VkImage image, bool preserve, const uint8_t* pixels, uint32_t x, uint32_t y,
                         uint32_t w, uint32_t h, uint32_t stride);
// Per-frame upload of changed atlas areas; true when the atlas image was re-created.
bool text_upload_dirty(Text& text, Renderer& r);
// Per-frame reset of the text drawing's caches (the wrap cache comes with text drawing).
void text_frame_reset(Renderer& r);
// Teardown step after the pipeline is gone.
void text_destroy(Text& text, Renderer& r);

}  // namespace orvel
