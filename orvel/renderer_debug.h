// Start-up extras for development and tests: the validation layer and a messenger that receives
// its reports. The framework itself never passes them.
#pragma once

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
};

}  // namespace orvel
