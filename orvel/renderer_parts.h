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

void destroy_surface(Renderer& r, Window_Target& t);
// Everything a target owns on the device and off it, and its window when the target opened it.
void destroy_target(Renderer& r, Window_Target* t);

}  // namespace orvel
