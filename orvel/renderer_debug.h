// Start-up extras for development and tests: the validation layer and a messenger that receives
// its reports. The framework itself never passes them.
#pragma once

#include <cstdint>
#include <span>

#include "vk.h"

namespace orvel {

struct Renderer_Debug {
    PFN_vkDebugUtilsMessengerCallbackEXT callback = nullptr;
    void* user = nullptr;
    bool synchronization_validation = false;
    // Called once the instance-level entry points are loaded (tests replace some to make them fail).
    void (*on_instance_loaded)(void* user) = nullptr;
    // Called once the device-level entry points are loaded.
    void (*on_device_loaded)(void* user) = nullptr;
    // The bytes the text engine back end loads for each font handle in place of the built-in ones
    // (a font it cannot read makes it fail to start, and the fallback serves all text).
    std::span<const uint8_t> (*text_engine_font)(int32_t font) = nullptr;
};

}  // namespace orvel
