// Pieces the renderer's source files share among themselves; not part of the framework's interface.
#pragma once

#include "renderer.h"

namespace orvel {

// The first two return a null handle on failure (the caller prints); the pool prints its own line.
VkSemaphore make_semaphore(Renderer& r, VkResult* res);
VkFence make_signalled_fence(Renderer& r, VkResult* res);
// Creates the slot's image-available semaphore and signalled fence where missing; prints the line of a failure.
bool make_slot_sync(Renderer& r, Window_Target& t, uint32_t slot);
bool create_command_pool(Renderer& r, VkCommandPool& out, const char* what);

// Binds the pipeline and the batch's buffers and draws every range with its set and scissor,
// leaving out the indices before `first_index`.
void record_batch_draws(Renderer& r, VkCommandBuffer cmd, const Batch& b, VkPipeline pipe, VkBuffer vertex_buf,
                        VkBuffer index_buf, VkDescriptorSet default_set, std::array<uint32_t, 2> logical,
                        VkExtent2D extent, uint32_t first_index = 0);
// Copies `size` bytes into host-visible memory; false (with its line) when it cannot be mapped.
bool upload_to_memory(Renderer& r, VkDeviceMemory mem, const void* data, size_t size);
// Points every target's default set at the current atlas view, once no frame uses the old one.
void rewrite_default_sets(Renderer& r);

void destroy_surface(Renderer& r, Window_Target& t);
// What a target owns off the device (its surface, its widget store, its window when the target
// opened it) and the target itself.
void release_target(Renderer& r, Window_Target* t);
// All of that and what it owns on the device.
void destroy_target(Renderer& r, Window_Target* t);

}  // namespace orvel
