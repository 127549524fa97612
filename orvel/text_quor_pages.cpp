// The text engine's atlas pages on the GPU: coverage pages beyond the first get images and sets of
// their own, colour pages live in the image cache, and at frame end every dirty page goes up.
#include <cstdio>

#include "image.h"
#include "pipeline.h"
#include "renderer.h"
#include "text_quor.h"

namespace orvel {

namespace {

void destroy_alpha_page(Renderer& r, Quor_Alpha_Page& p) {
    if (p.dset) vkf.FreeDescriptorSets(r.device, r.pipeline.dset_pool, 1, &p.dset);
    if (p.view) vkf.DestroyImageView(r.device, p.view, nullptr);
    if (p.image) vkf.DestroyImage(r.device, p.image, nullptr);
    if (p.memory) vkf.FreeMemory(r.device, p.memory, nullptr);
    p = Quor_Alpha_Page{};
}

bool ready(const Quor_Alpha_Page& p) {
    return p.image && p.memory && p.view && p.dset;
}

// Every upload of a page is synchronous; the page's dirty state is the caller's to clear.
bool upload_alpha(Renderer& r, VkImage image, bool uploaded_before, const raster::Atlas_Page& page) {
    if (!uploaded_before)
        return vk_upload_r8_region(r, image, false, page.pixels.data(), 0, 0, page.width, page.height, page.width);
    const uint32_t x0 = page.dirty_min[0], y0 = page.dirty_min[1];
    const uint32_t x1 = page.dirty_max[0], y1 = page.dirty_max[1];
    if (x1 <= x0 || y1 <= y0) return true;  // nothing to send
    return vk_upload_r8_region(r, image, true, page.pixels.data(), x0, y0, x1 - x0, y1 - y0, page.width);
}

void clear_dirty(raster::Atlas_Page& page) {
    page.is_dirty = false;
    page.dirty_min[0] = page.dirty_min[1] = page.dirty_max[0] = page.dirty_max[1] = 0;
}

bool color_entry_present(Renderer& r, const std::string& key, const raster::Atlas_Page& page) {
    auto it = r.images.entries.find(key);
    return it != r.images.entries.end() && it->second->width == page.width && it->second->height == page.height;
}

}  // namespace

Quor_Alpha_Page* text_quor_ensure_alpha_page(Text_Quor& q, Renderer& r, uint32_t n) {
    if (n < 1) return nullptr;  // page 0 is the shared atlas image
    if (q.alpha_pages.size() < n) q.alpha_pages.resize(n);
    Quor_Alpha_Page& p = q.alpha_pages[n - 1];
    if (ready(p)) return &p;
    if (n >= q.atlas.pages_alpha.size() || !r.device || !r.pipeline.dset_pool) return nullptr;
    const raster::Atlas_Page& page = q.atlas.pages_alpha[n];
    Quor_Alpha_Page made;
    if (!vk_make_image(r, VK_FORMAT_R8_UNORM, page.width, page.height, 1,
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, "quor alpha page", &made.image,
                       &made.memory))
        return nullptr;
    if (!vk_make_image_view(r, made.image, VK_FORMAT_R8_UNORM, 1, "quor alpha page", &made.view)) {
        destroy_alpha_page(r, made);
        return nullptr;
    }
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = r.pipeline.dset_pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &r.pipeline.dset_layout;
    VkResult res = vkf.AllocateDescriptorSets(r.device, &ai, &made.dset);
    if (res != VK_SUCCESS) {
        vk_report("AllocateDescriptorSets (quor alpha page)", res);
        made.dset = VK_NULL_HANDLE;
        destroy_alpha_page(r, made);
        return nullptr;
    }
    vk_bind_image(r, made.dset, made.view);
    made.w = page.width;
    made.h = page.height;
    // A new image holds nothing yet: the page's next upload sends all of it.
    made.uploaded = false;
    p = made;
    return &p;
}

std::string text_quor_color_key(uint32_t n) {
    return "orvel://quor-color-atlas/" + std::to_string(n);
}

bool text_quor_ensure_color_atlas(Text_Quor& q, Renderer& r, uint32_t n) {
    if (n >= q.atlas.pages_color.size()) return false;
    raster::Atlas_Page& page = q.atlas.pages_color[n];
    const std::string key = text_quor_color_key(n);
    const bool registered = n < q.color_atlas_registered.size() && q.color_atlas_registered[n];
    // An entry the image cache evicted is stored again from the page, which still holds every glyph.
    if (registered && color_entry_present(r, key, page)) return true;
    if (!image_load_pixels(r, key, page.width, page.height, page.pixels)) return false;
    if (q.color_atlas_registered.size() <= n) q.color_atlas_registered.resize(n + 1, false);
    q.color_atlas_registered[n] = true;
    clear_dirty(page);
    return true;
}

void text_upload_dirty_quor(Text_Quor& q, Text& text, Renderer& r) {
    if (!r.device) return;
    std::pmr::vector<raster::Atlas_Page>& alpha = q.atlas.pages_alpha;
    if (!alpha.empty() && alpha[0].is_dirty && text.atlas_image) {
        // Page 0 shares the atlas image with the fallback, whose atlas it holds until the first upload.
        if (upload_alpha(r, text.atlas_image, q.page0_uploaded, alpha[0])) {
            q.page0_uploaded = true;
            clear_dirty(alpha[0]);
        }
    }
    for (uint32_t n = 1; n < alpha.size(); n++) {
        if (!alpha[n].is_dirty) continue;
        Quor_Alpha_Page* p = text_quor_ensure_alpha_page(q, r, n);
        // A page whose image cannot be made stays dirty: a later frame sends it once it can.
        if (p && upload_alpha(r, p->image, p->uploaded, alpha[n])) {
            p->uploaded = true;
            clear_dirty(alpha[n]);
        }
    }
    for (uint32_t n = 0; n < q.atlas.pages_color.size(); n++) {
        raster::Atlas_Page& page = q.atlas.pages_color[n];
        if (!page.is_dirty) continue;
        const std::string key = text_quor_color_key(n);
        const bool registered = n < q.color_atlas_registered.size() && q.color_atlas_registered[n];
        if (registered && color_entry_present(r, key, page)) {
            if (image_update_pixels(r, key, page.width, page.height, page.pixels)) clear_dirty(page);
        } else {
            text_quor_ensure_color_atlas(q, r, n);
        }
    }
}

void text_quor_destroy_pages(Text_Quor& q, Renderer& r) {
    // The sets went with the pipeline's pool; only images, views and memory are left.
    for (Quor_Alpha_Page& p : q.alpha_pages) {
        p.dset = VK_NULL_HANDLE;
        destroy_alpha_page(r, p);
    }
    q.alpha_pages.clear();
}

}  // namespace orvel
