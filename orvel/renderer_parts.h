// Pieces the renderer's source files share among themselves; not part of the framework's interface.
#pragma once

#include "renderer.h"

namespace orvel {

// Each prints its line on failure and returns a null handle (or false).
VkSemaphore make_semaphore(Renderer& r, VkResult* res);
VkFence make_signalled_fence(Renderer& r);
bool create_command_pool(Renderer& r, VkCommandPool& out, const char* what);

void destroy_surface(Renderer& r, Window_Target& t);
// Everything a target owns on the device and off it, and its window when the target opened it.
void destroy_target(Renderer& r, Window_Target* t);

}  // namespace orvel
