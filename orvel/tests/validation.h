// The validation layer's reports for tests on a real device: a messenger callback that prints each
// report and collects it for the running test, which fails when any arrived.
#pragma once

#include <string>
#include <vector>

#include "vk.h"

namespace orvel_test {

// The reports since the running test started ("error: " or "warning: " and the layer's text).
extern std::vector<std::string> g_validation;

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT type,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);

// Fails the running test when any report arrived; call it once the device is gone.
void expect_no_validation();

}  // namespace orvel_test
