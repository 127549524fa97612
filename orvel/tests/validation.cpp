#include "validation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace orvel_test {

std::vector<std::string> g_validation;

// The Vulkan loader unloads the driver and the layer when the instance goes, and SDL unloads the
// loader and libdbus: pinned here, what they leak at exit is reported under their own names (lsan.supp)
// instead of as unknown code.
namespace {
const bool g_libraries_pinned = [] {
    for (const char* lib : {"libvulkan.so.1", "libvulkan_lvp.so", "libVkLayer_khronos_validation.so", "libdbus-1.so.3"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    return true;
}();
}  // namespace

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* d, void*) {
    std::string line = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) ? "error: " : "warning: ";
    line += d && d->pMessage ? d->pMessage : "(no text)";
    std::fprintf(stderr, "validation %s\n", line.c_str());
    g_validation.push_back(line);
    return VK_FALSE;
}

void expect_no_validation() {
    EXPECT_TRUE(g_validation.empty()) << g_validation.size() << " validation messages, first: "
                                      << (g_validation.empty() ? "" : g_validation[0]);
}

}  // namespace orvel_test
