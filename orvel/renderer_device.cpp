// Instance, GPU choice and the logical device: the first half of the renderer's start-up.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <cstdio>
#include <cstring>

#include "renderer.h"
#include "renderer_debug.h"

namespace orvel {

// Picks the device to draw with in one pass, keeping the best score so far. A candidate that
// cannot present is skipped first, then one without Vulkan 1.3 or dynamic rendering. With an
// integrated, a discrete and a second discrete GPU, all usable, the scores are 1, 1001 and 1001:
// index ends at 1 and announced holds 0 and 1, since a tie keeps the earlier device.
Gpu_Choice gpu_choose(const std::vector<Gpu_Candidate>& candidates) {
    Gpu_Choice c;
    int best = -1;
    for (size_t i = 0; i < candidates.size(); i++) {
        const Gpu_Candidate& g = candidates[i];
        if (!g.can_present) continue;
        // Set before the version test, so that vk_pick_physical_device can tell a GPU that is too
        // old from one that cannot present at all.
        c.any_present = true;
        // Drawing needs Vulkan 1.3 and dynamic rendering; a device without them would fail later.
        if (g.api_version < VK_API_VERSION_1_3 || !g.dynamic_rendering) continue;
        int score = g.discrete ? 1001 : 1;
        if (score > best) {
            best = score;
            c.index = static_cast<int>(i);
            c.announced.push_back(static_cast<int>(i));
        }
    }
    return c;
}
bool vk_create_instance(Renderer& r, Window& w, const Renderer_Debug* debug) {
    // An embedded window brings its own loader entry point; otherwise SDL supplies the one from
    // the Vulkan library it loaded.
    PFN_vkGetInstanceProcAddr gipa =
        w.embedded ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(w.emb_get_proc_addr)
                   : reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    // CreateInstance itself is reached through the table this fills, so it has to run before any
    // vkf call.
    if (!gipa || !vk_load_global(gipa)) {
        std::fprintf(stderr, "orvel: Vulkan_GetVkGetInstanceProcAddr returned nil (window missing {.VULKAN} flag?)\n");
        return false;
    }
    std::vector<const char*> exts;
    if (w.embedded) {
        exts.assign(w.emb_instance_exts, w.emb_instance_exts + w.emb_instance_ext_count);
    } else {
        Uint32 n = 0;
        const char* const* list = SDL_Vulkan_GetInstanceExtensions(&n);
        // SDL returns null on failure; the list then stays empty.
        if (list) exts.assign(list, list + n);
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "orvel";
    app.applicationVersion = 0x1000;
    app.pEngineName = "orvel";
    app.engineVersion = 0x1000;
    // Matches the minimum gpu_choose accepts.
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ci.pApplicationInfo = &app;

    const char* layer = "VK_LAYER_KHRONOS_validation";
    // These structs and the layer name live outside the if block because ci keeps pointers to them
    // until CreateInstance returns.
    VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    VkValidationFeatureEnableEXT sync = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    if (debug) {
        exts.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        ci.enabledLayerCount = 1;
        ci.ppEnabledLayerNames = &layer;
        mi.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        mi.pfnUserCallback = debug->callback;
        mi.pUserData = debug->user;
        if (debug->synchronization_validation) {
            features.enabledValidationFeatureCount = 1;
            features.pEnabledValidationFeatures = &sync;
            // The chain becomes ci, then mi, then features. Having mi in it lets the callback also
            // receive reports about instance creation, before a messenger object can exist.
            mi.pNext = &features;
        }
        ci.pNext = &mi;
    }
    ci.enabledExtensionCount = static_cast<uint32_t>(exts.size());
    ci.ppEnabledExtensionNames = exts.data();
    VkResult res = vkf.CreateInstance(&ci, nullptr, &r.instance);
    if (res != VK_SUCCESS) {
        vk_report("CreateInstance", res);
        r.instance = VK_NULL_HANDLE;
        return false;
    }
    vk_load_instance(r.instance);
    // The entry point can be null, in which case start-up goes on without a messenger.
    if (debug && vkf.CreateDebugUtilsMessengerEXT) {
        // The validation features extend instance creation only, so they are unlinked before mi is
        // used again.
        mi.pNext = nullptr;
        vkf.CreateDebugUtilsMessengerEXT(r.instance, &mi, nullptr, &r.debug_messenger);
    }
    // Runs after loading, so entry points the hook replaces are not overwritten by
    // vk_load_instance.
    if (debug && debug->on_instance_loaded) debug->on_instance_loaded(debug->user);
    return true;
}

// Returns the lowest-numbered family that can both draw and present to this surface. The renderer
// uses one queue for both, so a device that splits the two between families yields nullopt.
std::optional<uint32_t> vk_find_graphics_present_family(VkPhysicalDevice dev, VkSurfaceKHR surface) {
    uint32_t n = 0;
    vkf.GetPhysicalDeviceQueueFamilyProperties(dev, &n, nullptr);
    std::vector<VkQueueFamilyProperties> fams(n);
    vkf.GetPhysicalDeviceQueueFamilyProperties(dev, &n, fams.data());
    for (uint32_t i = 0; i < n; i++) {
        if (!(fams[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
        VkBool32 ok = VK_FALSE;
        if (vkf.GetPhysicalDeviceSurfaceSupportKHR(dev, i, surface, &ok) == VK_SUCCESS && ok) return i;
    }
    return std::nullopt;
}

bool vk_pick_physical_device(Renderer& r) {
    uint32_t n = 0;
    vkf.EnumeratePhysicalDevices(r.instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devs(n);
    if (n > 0) vkf.EnumeratePhysicalDevices(r.instance, &n, devs.data());
    // The second call may report fewer devices than the first; the unfilled tail is dropped.
    devs.resize(n);
    if (devs.empty()) {
        std::fprintf(stderr, "orvel: no Vulkan-capable GPUs\n");
        return false;
    }
    std::vector<Gpu_Candidate> cands;
    // devs, props, families and cands share one index, which is how the choice is mapped back to a
    // handle and a queue family below.
    std::vector<std::optional<uint32_t>> families;
    std::vector<VkPhysicalDeviceProperties> props(devs.size());
    for (size_t i = 0; i < devs.size(); i++) {
        vkf.GetPhysicalDeviceProperties(devs[i], &props[i]);
        families.push_back(vk_find_graphics_present_family(devs[i], r.cur->surface));
        Gpu_Candidate c{props[i].apiVersion, false, props[i].deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU,
                        families.back().has_value()};
        // The dynamic rendering query struct is core from 1.3. Older devices keep false, and
        // gpu_choose turns them down by version anyway.
        if (c.api_version >= VK_API_VERSION_1_3) {
            VkPhysicalDeviceDynamicRenderingFeatures dr{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
            VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
            f2.pNext = &dr;
            vkf.GetPhysicalDeviceFeatures2(devs[i], &f2);
            c.dynamic_rendering = dr.dynamicRendering == VK_TRUE;
        }
        cands.push_back(c);
    }
    Gpu_Choice choice = gpu_choose(cands);
    for (int i : choice.announced) std::printf("orvel: gpu %s\n", props[static_cast<size_t>(i)].deviceName);
    std::fflush(stdout);
    if (choice.index < 0) {
        if (choice.any_present)
            std::fprintf(stderr, "orvel: no Vulkan GPU with Vulkan 1.3 and dynamic rendering\n");
        else
            std::fprintf(stderr, "orvel: no Vulkan GPU with graphics + present support\n");
        return false;
    }
    r.phys_device = devs[static_cast<size_t>(choice.index)];
    // Holds a value here: gpu_choose only selects candidates with can_present, which was set from
    // has_value.
    r.queue_family_idx = *families[static_cast<size_t>(choice.index)];
    return true;
}

// Looks only at extensions of the chosen device, so r.phys_device must be set first.
bool vk_has_device_ext(Renderer& r, const char* name) {
    uint32_t n = 0;
    vkf.EnumerateDeviceExtensionProperties(r.phys_device, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> exts(n);
    if (n > 0) vkf.EnumerateDeviceExtensionProperties(r.phys_device, nullptr, &n, exts.data());
    for (uint32_t i = 0; i < n; i++) {
        if (std::strcmp(exts[i].extensionName, name) == 0) return true;
    }
    return false;
}

// Creates the logical device with a single queue from the family picked earlier, then loads the
// device entry points and fetches that queue.
bool vk_create_device(Renderer& r) {
    float prio = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = r.queue_family_idx;
    qi.queueCount = 1;
    qi.pQueuePriorities = &prio;
    VkPhysicalDeviceDynamicRenderingFeatures dr{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
    // Support was checked when the GPU was chosen; the feature must still be enabled here before
    // CmdBeginRendering may be used.
    dr.dynamicRendering = VK_TRUE;
    std::vector<const char*> exts{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    // The three extensions are enabled together or not at all, and dmabuf_ok records which. The
    // foreign queue family extension is an optional addition, looked for only when those three are
    // present.
    if (vk_has_device_ext(r, "VK_KHR_external_memory_fd") && vk_has_device_ext(r, "VK_EXT_external_memory_dma_buf") &&
        vk_has_device_ext(r, "VK_EXT_image_drm_format_modifier")) {
        exts.push_back("VK_KHR_external_memory_fd");
        exts.push_back("VK_EXT_external_memory_dma_buf");
        exts.push_back("VK_EXT_image_drm_format_modifier");
        r.dmabuf_ok = true;
        if (vk_has_device_ext(r, "VK_EXT_queue_family_foreign")) {
            exts.push_back("VK_EXT_queue_family_foreign");
            r.dmabuf_foreign = true;
        }
    }
    VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    ci.pNext = &dr;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &qi;
    ci.enabledExtensionCount = static_cast<uint32_t>(exts.size());
    ci.ppEnabledExtensionNames = exts.data();
    VkResult res = vkf.CreateDevice(r.phys_device, &ci, nullptr, &r.device);
    if (res != VK_SUCCESS) {
        vk_report("CreateDevice", res);
        r.device = VK_NULL_HANDLE;
        return false;
    }
    // GetDeviceQueue is a device-level entry point, so loading comes first.
    vk_load_device(r.device);
    vkf.GetDeviceQueue(r.device, r.queue_family_idx, 0, &r.queue);
    return true;
}
}  // namespace orvel
