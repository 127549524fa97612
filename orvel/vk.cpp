/*
 * Fills the process-wide table vkf in three steps that must run in order: the loader's lookup
 * function gives the calls that need no instance, an instance gives its own calls and
 * vkGetDeviceProcAddr, and that one gives the device's calls. Each step expands one name list from
 * the header with a short-lived macro, so a call added to a list is loaded without touching this
 * code. An entry that cannot be resolved is left null. Result codes become names through a switch,
 * and a failure is printed with the caller's own text.
 */
#include "vk.h"

#include <cstdio>

namespace orvel {

Vk_Fns vkf;

bool vk_load_global(PFN_vkGetInstanceProcAddr gipa) {
    // Clears entries from an earlier load, so the instance and device steps have to run again
    // after this one.
    vkf = Vk_Fns{};
    vkf.GetInstanceProcAddr = gipa;
    if (!gipa) return false;
#define ORVEL_VK_LOAD(name) vkf.name = reinterpret_cast<PFN_vk##name>(gipa(nullptr, "vk" #name));
    ORVEL_VK_GLOBAL_FNS(ORVEL_VK_LOAD)
#undef ORVEL_VK_LOAD
    return vkf.CreateInstance != nullptr;
}

void vk_load_instance(VkInstance instance) {
#define ORVEL_VK_LOAD(name) vkf.name = reinterpret_cast<PFN_vk##name>(vkf.GetInstanceProcAddr(instance, "vk" #name));
    ORVEL_VK_INSTANCE_FNS(ORVEL_VK_LOAD)
#undef ORVEL_VK_LOAD
}

void vk_load_device(VkDevice device) {
// Pointers fetched this way belong to this device alone and skip the loader's own dispatch step.
#define ORVEL_VK_LOAD(name) vkf.name = reinterpret_cast<PFN_vk##name>(vkf.GetDeviceProcAddr(device, "vk" #name));
    ORVEL_VK_DEVICE_FNS(ORVEL_VK_LOAD)
#undef ORVEL_VK_LOAD
}

const char* vk_result_name(VkResult r) {
    switch (r) {
// Two codes with the same value would be a duplicate case and not compile, so an alias of a listed
// code cannot be added.
#define ORVEL_R(n) \
    case VK_##n:   \
        return #n;
        ORVEL_R(SUCCESS)
        ORVEL_R(NOT_READY)
        ORVEL_R(TIMEOUT)
        ORVEL_R(EVENT_SET)
        ORVEL_R(EVENT_RESET)
        ORVEL_R(INCOMPLETE)
        ORVEL_R(ERROR_OUT_OF_HOST_MEMORY)
        ORVEL_R(ERROR_OUT_OF_DEVICE_MEMORY)
        ORVEL_R(ERROR_INITIALIZATION_FAILED)
        ORVEL_R(ERROR_DEVICE_LOST)
        ORVEL_R(ERROR_MEMORY_MAP_FAILED)
        ORVEL_R(ERROR_LAYER_NOT_PRESENT)
        ORVEL_R(ERROR_EXTENSION_NOT_PRESENT)
        ORVEL_R(ERROR_FEATURE_NOT_PRESENT)
        ORVEL_R(ERROR_INCOMPATIBLE_DRIVER)
        ORVEL_R(ERROR_TOO_MANY_OBJECTS)
        ORVEL_R(ERROR_FORMAT_NOT_SUPPORTED)
        ORVEL_R(ERROR_FRAGMENTED_POOL)
        ORVEL_R(ERROR_UNKNOWN)
        ORVEL_R(ERROR_OUT_OF_POOL_MEMORY)
        ORVEL_R(ERROR_INVALID_EXTERNAL_HANDLE)
        ORVEL_R(ERROR_FRAGMENTATION)
        ORVEL_R(ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
        ORVEL_R(PIPELINE_COMPILE_REQUIRED)
        ORVEL_R(ERROR_SURFACE_LOST_KHR)
        ORVEL_R(ERROR_NATIVE_WINDOW_IN_USE_KHR)
        ORVEL_R(SUBOPTIMAL_KHR)
        ORVEL_R(ERROR_OUT_OF_DATE_KHR)
        ORVEL_R(ERROR_INCOMPATIBLE_DISPLAY_KHR)
        ORVEL_R(ERROR_VALIDATION_FAILED_EXT)
        ORVEL_R(ERROR_INVALID_SHADER_NV)
        ORVEL_R(ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT)
        ORVEL_R(ERROR_NOT_PERMITTED_KHR)
        ORVEL_R(ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT)
        ORVEL_R(THREAD_IDLE_KHR)
        ORVEL_R(THREAD_DONE_KHR)
        ORVEL_R(OPERATION_DEFERRED_KHR)
        ORVEL_R(OPERATION_NOT_DEFERRED_KHR)
        ORVEL_R(ERROR_COMPRESSION_EXHAUSTED_EXT)
#undef ORVEL_R
        default:
            return "UNKNOWN_RESULT";
    }
}

void vk_report(const char* what, VkResult r) {
    std::fprintf(stderr, "orvel: %s: %s\n", what, vk_result_name(r));
}

}  // namespace orvel
