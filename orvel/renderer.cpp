#include "renderer.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvel {

Widget_Store* widget_store_init() { return new Widget_Store{}; }
void widget_store_destroy(Widget_Store* store) { delete store; }

// ---- pure choices ----

std::optional<size_t> swapchain_choose_format(const std::vector<VkSurfaceFormatKHR>& formats, VkFormat preferred) {
  if (formats.empty()) return std::nullopt;
  // A format the pipeline already renders to wins, so one pipeline serves every window it can.
  if (preferred != VK_FORMAT_UNDEFINED) {
    for (size_t i = 0; i < formats.size(); i++) {
      if (formats[i].format == preferred && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return i;
    }
  }
  for (size_t i = 0; i < formats.size(); i++) {
    if (formats[i].format == VK_FORMAT_B8G8R8A8_SRGB && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
      return i;
  }
  return 0;
}

VkExtent2D swapchain_choose_extent(const VkSurfaceCapabilitiesKHR& caps, std::array<uint32_t, 2> size_px) {
  if (caps.currentExtent.width != 0xFFFFFFFFu) return caps.currentExtent;
  return {std::clamp(size_px[0], caps.minImageExtent.width, caps.maxImageExtent.width),
          std::clamp(size_px[1], caps.minImageExtent.height, caps.maxImageExtent.height)};
}

uint32_t swapchain_choose_image_count(const VkSurfaceCapabilitiesKHR& caps) {
  uint32_t n = caps.minImageCount + 1;
  if (caps.maxImageCount > 0 && n > caps.maxImageCount) n = caps.maxImageCount;
  return n;
}

VkPresentModeKHR swapchain_choose_present_mode(const std::vector<VkPresentModeKHR>& modes, bool uncap, bool lazy) {
  auto offered = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
  if (uncap && offered(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
  if (lazy && offered(VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
  return VK_PRESENT_MODE_FIFO_KHR;
}

VkCompositeAlphaFlagBitsKHR swapchain_choose_composite_alpha(VkCompositeAlphaFlagsKHR supported) {
  for (VkCompositeAlphaFlagBitsKHR b : {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                        VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR}) {
    if (supported & b) return b;
  }
  return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

Gpu_Choice gpu_choose(const std::vector<Gpu_Candidate>& candidates) {
  Gpu_Choice c;
  int best = -1;
  for (size_t i = 0; i < candidates.size(); i++) {
    const Gpu_Candidate& g = candidates[i];
    if (!g.can_present) continue;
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

// ---- instance, device ----

namespace {

bool env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool vk_create_instance(Renderer& r, Window& w, const Renderer_Debug* debug) {
  PFN_vkGetInstanceProcAddr gipa =
      w.embedded ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(w.emb_get_proc_addr)
                 : reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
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
    if (list) exts.assign(list, list + n);
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "orvel";
  app.applicationVersion = 0x1000;
  app.pEngineName = "orvel";
  app.engineVersion = 0x1000;
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ci.pApplicationInfo = &app;

  const char* layer = "VK_LAYER_KHRONOS_validation";
  VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  VkValidationFeatureEnableEXT sync = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
  VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  if (debug) {
    exts.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    ci.enabledLayerCount = 1;
    ci.ppEnabledLayerNames = &layer;
    mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    mi.pfnUserCallback = debug->callback;
    mi.pUserData = debug->user;
    if (debug->synchronization_validation) {
      features.enabledValidationFeatureCount = 1;
      features.pEnabledValidationFeatures = &sync;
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
  if (debug && vkf.CreateDebugUtilsMessengerEXT) {
    mi.pNext = nullptr;
    vkf.CreateDebugUtilsMessengerEXT(r.instance, &mi, nullptr, &r.debug_messenger);
  }
  if (debug && debug->on_instance_loaded) debug->on_instance_loaded(debug->user);
  return true;
}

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
  devs.resize(n);
  if (devs.empty()) {
    std::fprintf(stderr, "orvel: no Vulkan-capable GPUs\n");
    return false;
  }
  std::vector<Gpu_Candidate> cands;
  std::vector<std::optional<uint32_t>> families;
  std::vector<VkPhysicalDeviceProperties> props(devs.size());
  for (size_t i = 0; i < devs.size(); i++) {
    vkf.GetPhysicalDeviceProperties(devs[i], &props[i]);
    families.push_back(vk_find_graphics_present_family(devs[i], r.cur->surface));
    Gpu_Candidate c{props[i].apiVersion, false, props[i].deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU,
                    families.back().has_value()};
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
  r.queue_family_idx = *families[static_cast<size_t>(choice.index)];
  return true;
}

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

bool vk_create_device(Renderer& r) {
  float prio = 1.0f;
  VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qi.queueFamilyIndex = r.queue_family_idx;
  qi.queueCount = 1;
  qi.pQueuePriorities = &prio;
  VkPhysicalDeviceDynamicRenderingFeatures dr{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
  dr.dynamicRendering = VK_TRUE;
  std::vector<const char*> exts{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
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
  vk_load_device(r.device);
  vkf.GetDeviceQueue(r.device, r.queue_family_idx, 0, &r.queue);
  return true;
}

// ---- swapchain, commands and sync ----

bool vk_create_swapchain(Renderer& r, const Window& w) {
  Window_Target& t = *r.cur;
  VkSurfaceCapabilitiesKHR caps{};
  vkf.GetPhysicalDeviceSurfaceCapabilitiesKHR(r.phys_device, t.surface, &caps);
  uint32_t n = 0;
  vkf.GetPhysicalDeviceSurfaceFormatsKHR(r.phys_device, t.surface, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  if (n > 0) vkf.GetPhysicalDeviceSurfaceFormatsKHR(r.phys_device, t.surface, &n, formats.data());
  formats.resize(n);
  uint32_t m = 0;
  vkf.GetPhysicalDeviceSurfacePresentModesKHR(r.phys_device, t.surface, &m, nullptr);
  std::vector<VkPresentModeKHR> modes(m);
  if (m > 0) vkf.GetPhysicalDeviceSurfacePresentModesKHR(r.phys_device, t.surface, &m, modes.data());
  modes.resize(m);

  std::optional<size_t> fi = swapchain_choose_format(formats, r.pipeline.format);
  if (!fi) {
    std::fprintf(stderr, "orvel: CreateSwapchainKHR: the surface offers no formats\n");
    return false;
  }
  VkExtent2D extent = swapchain_choose_extent(caps, w.size_px);
  // A zero-sized swapchain is invalid (a minimised window): no swapchain until it has a size.
  if (extent.width == 0 || extent.height == 0) return false;

  VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  ci.surface = t.surface;
  ci.minImageCount = swapchain_choose_image_count(caps);
  ci.imageFormat = formats[*fi].format;
  ci.imageColorSpace = formats[*fi].colorSpace;
  ci.imageExtent = extent;
  ci.imageArrayLayers = 1;
  ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = caps.currentTransform;
  ci.compositeAlpha = swapchain_choose_composite_alpha(caps.supportedCompositeAlpha);
  ci.presentMode = swapchain_choose_present_mode(modes, env_nonempty("ORVEL_BENCH_UNCAP"), r.lazy_present);
  ci.clipped = VK_TRUE;
  VkSwapchainKHR sc = VK_NULL_HANDLE;
  VkResult res = vkf.CreateSwapchainKHR(r.device, &ci, nullptr, &sc);
  if (res != VK_SUCCESS) {
    vk_report("CreateSwapchainKHR", res);
    return false;
  }
  t.swapchain = sc;
  t.swapchain_builds++;
  r.present_mode = ci.presentMode;
  t.swap_format = ci.imageFormat;
  t.swap_extent = extent;
  uint32_t count = 0;
  vkf.GetSwapchainImagesKHR(r.device, sc, &count, nullptr);
  t.swap_images.assign(count, VK_NULL_HANDLE);
  vkf.GetSwapchainImagesKHR(r.device, sc, &count, t.swap_images.data());
  t.swap_images.resize(count);
  t.swap_views.clear();
  for (VkImage img : t.swap_images) {
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = t.swap_format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    res = vkf.CreateImageView(r.device, &vi, nullptr, &view);
    if (res != VK_SUCCESS) {
      vk_report("CreateImageView (swap)", res);
      return false;
    }
    t.swap_views.push_back(view);
  }
  return true;
}

void vk_destroy_swapchain(Renderer& r) {
  Window_Target& t = *r.cur;
  for (VkImageView v : t.swap_views) vkf.DestroyImageView(r.device, v, nullptr);
  t.swap_views.clear();
  t.swap_images.clear();
  if (t.swapchain) vkf.DestroySwapchainKHR(r.device, t.swapchain, nullptr);
  t.swapchain = VK_NULL_HANDLE;
}

namespace {

VkSemaphore make_semaphore(Renderer& r, VkResult* res) {
  VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  VkSemaphore s = VK_NULL_HANDLE;
  *res = vkf.CreateSemaphore(r.device, &si, nullptr, &s);
  return *res == VK_SUCCESS ? s : VK_NULL_HANDLE;
}

VkFence make_signalled_fence(Renderer& r) {
  VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  VkFence f = VK_NULL_HANDLE;
  if (vkf.CreateFence(r.device, &fi, nullptr, &f) != VK_SUCCESS) return VK_NULL_HANDLE;
  return f;
}

// A pool on the graphics queue whose buffers are reset one by one; prints its line on failure.
bool create_command_pool(Renderer& r, VkCommandPool& out, const char* what) {
  VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pi.queueFamilyIndex = r.queue_family_idx;
  VkResult res = vkf.CreateCommandPool(r.device, &pi, nullptr, &out);
  if (res == VK_SUCCESS) return true;
  vk_report(what, res);
  out = VK_NULL_HANDLE;
  return false;
}

}  // namespace

bool vk_create_commands_and_sync(Renderer& r) {
  Window_Target& t = *r.cur;
  if (!create_command_pool(r, t.cmd_pool, "CreateCommandPool (target)")) return false;
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = t.cmd_pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = FRAMES_IN_FLIGHT;
  VkResult res = vkf.AllocateCommandBuffers(r.device, &ai, t.cmd_buffers);
  if (res != VK_SUCCESS) {
    vk_report("AllocateCommandBuffers", res);
    return false;
  }
  for (int i = 0; i < FRAMES_IN_FLIGHT; i++) {
    VkResult ignored;
    t.image_available[i] = make_semaphore(r, &ignored);
    t.in_flight[i] = make_signalled_fence(r);
  }
  return true;
}

void vk_destroy_render_finished_semaphores(Renderer& r) {
  Window_Target& t = *r.cur;
  for (VkSemaphore s : t.render_finished) {
    if (s) vkf.DestroySemaphore(r.device, s, nullptr);
  }
  t.render_finished.clear();
}

void vk_destroy_commands_and_sync(Renderer& r) {
  Window_Target& t = *r.cur;
  for (int i = 0; i < FRAMES_IN_FLIGHT; i++) {
    if (t.image_available[i]) vkf.DestroySemaphore(r.device, t.image_available[i], nullptr);
    if (t.in_flight[i]) vkf.DestroyFence(r.device, t.in_flight[i], nullptr);
    t.image_available[i] = VK_NULL_HANDLE;
    t.in_flight[i] = VK_NULL_HANDLE;
  }
  vk_destroy_render_finished_semaphores(r);
  if (t.cmd_pool) vkf.DestroyCommandPool(r.device, t.cmd_pool, nullptr);
  t.cmd_pool = VK_NULL_HANDLE;
  for (VkCommandBuffer& c : t.cmd_buffers) c = VK_NULL_HANDLE;
}

bool vk_create_render_finished_semaphores(Renderer& r) {
  vk_destroy_render_finished_semaphores(r);
  Window_Target& t = *r.cur;
  for (size_t i = 0; i < t.swap_images.size(); i++) {
    VkResult res;
    VkSemaphore s = make_semaphore(r, &res);
    if (!s) {
      std::fprintf(stderr, "orvel: CreateSemaphore (render_finished %zu): %s\n", i, vk_result_name(res));
      return false;
    }
    t.render_finished.push_back(s);
  }
  return true;
}

bool target_rebuild_swapchain(Renderer& r, const Window& w) {
  if (w.size_px[0] == 0 || w.size_px[1] == 0) return false;
  vkf.DeviceWaitIdle(r.device);
  vk_destroy_swapchain(r);
  bool ok = vk_create_swapchain(r, w) && vk_create_render_finished_semaphores(r);
  // A half-made swapchain is not usable; frames are skipped until a rebuild succeeds.
  if (!ok) vk_destroy_swapchain(r);
  return ok;
}

void targets_rebuild_resized(Renderer& r) {
  for (Window_Target* t : r.targets) {
    const Window& w = *t->platform;
    if (!w.resized || w.size_px[0] == 0 || w.size_px[1] == 0) continue;
    r.cur = t;
    target_rebuild_swapchain(r, w);
  }
  if (!r.targets.empty()) r.cur = r.targets.front();
}

// ---- frames ----

bool frame_begin(Renderer& r, Window& w, Color clear) {
  for (Window_Target* t : r.targets) {
    if (t->platform == &w) {
      r.cur = t;
      break;
    }
  }
  Window_Target& t = *r.cur;
  t.frame_valid = false;
  // No usable swapchain (a rebuild failed, or the window had no size): retry, else skip the frame.
  if (!t.swapchain && !target_rebuild_swapchain(r, w)) return false;
  uint32_t slot = static_cast<uint32_t>(t.frame & 1u);
  vkf.WaitForFences(r.device, 1, &t.in_flight[slot], VK_TRUE, UINT64_MAX);
  uint32_t image = 0;
  VkResult res = vkf.AcquireNextImageKHR(r.device, t.swapchain, UINT64_MAX, t.image_available[slot], VK_NULL_HANDLE,
                                         &image);
  if (res == VK_ERROR_OUT_OF_DATE_KHR) {
    if (w.size_px[0] != 0 && w.size_px[1] != 0) target_rebuild_swapchain(r, w);
    return false;
  }
  if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR) {
    vk_report("AcquireNextImageKHR", res);
    return false;
  }
  vkf.ResetFences(r.device, 1, &t.in_flight[slot]);
  t.cur_slot = slot;
  t.cur_image = image;
  t.frame_clear = clear;
  t.fb_size = w.size_logical;
  t.fb_size_px = w.size_px;
  t.scale = w.scale;
  t.frame_valid = true;
  t.overlays.clear();
  text_frame_reset(r);
  t.alpha_multiplier = 1.0f;
  batch_frame_reset(t);
  return true;
}

namespace {

uint64_t grown_capacity(uint64_t need) {
  uint64_t cap = 1;
  while (cap < need) cap <<= 1;
  return cap;
}

// Makes sure the slot's buffer holds `need` bytes; false when there is none to use.
bool ensure_buffer(Renderer& r, VkBuffer& buf, VkDeviceMemory& mem, uint64_t& bytes, uint64_t need,
                   VkBufferUsageFlags usage) {
  if (need <= bytes && buf) return true;
  if (buf) vkf.DestroyBuffer(r.device, buf, nullptr);
  if (mem) vkf.FreeMemory(r.device, mem, nullptr);
  buf = VK_NULL_HANDLE;
  mem = VK_NULL_HANDLE;
  bytes = 0;
  uint64_t cap = grown_capacity(need);
  vk_make_buffer(r, cap, usage, &buf, &mem);
  if (!buf) return false;
  bytes = cap;
  return true;
}

bool upload(Renderer& r, VkDeviceMemory mem, const void* data, size_t size) {
  void* p = nullptr;
  VkResult res = vkf.MapMemory(r.device, mem, 0, VK_WHOLE_SIZE, 0, &p);
  if (res != VK_SUCCESS) {
    vk_report("MapMemory", res);
    return false;
  }
  std::memcpy(p, data, size);
  vkf.UnmapMemory(r.device, mem);
  return true;
}

void rewrite_default_sets(Renderer& r) {
  // Frames still in flight, on this target and the others, have these sets bound.
  vkf.DeviceWaitIdle(r.device);
  for (Window_Target* t : r.targets) {
    if (!t->dset) continue;
    VkDescriptorImageInfo ii{r.pipeline.sampler, r.text.atlas_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet wr{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    wr.dstSet = t->dset;
    wr.dstBinding = 0;
    wr.descriptorCount = 1;
    wr.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    wr.pImageInfo = &ii;
    vkf.UpdateDescriptorSets(r.device, 1, &wr, 0, nullptr);
  }
}

// After a failed submission nothing will signal the slot's fence or the image's semaphore, and the
// acquired image is never given back: start the slot and the swapchain afresh.
void recover_failed_submit(Renderer& r, Window_Target& t) {
  vkf.DeviceWaitIdle(r.device);
  vk_destroy_swapchain(r);
  uint32_t slot = t.cur_slot;
  vkf.DestroySemaphore(r.device, t.image_available[slot], nullptr);
  vkf.DestroyFence(r.device, t.in_flight[slot], nullptr);
  VkResult ignored;
  t.image_available[slot] = make_semaphore(r, &ignored);
  t.in_flight[slot] = make_signalled_fence(r);
  vk_destroy_render_finished_semaphores(r);
  if (!vk_create_swapchain(r, *t.platform) || !vk_create_render_finished_semaphores(r)) vk_destroy_swapchain(r);
}

}  // namespace

void frame_end(Renderer& r) {
  Window_Target& t = *r.cur;
  if (!t.frame_valid) return;
  if (text_upload_dirty(r.text, r)) rewrite_default_sets(r);

  const uint32_t slot = t.cur_slot;
  Batch& b = t.batch;
  bool can_draw = !b.indices.empty();
  if (!b.vertices.empty()) {
    uint64_t vbytes = b.vertices.size() * sizeof(Vertex);
    uint64_t ibytes = b.indices.size() * sizeof(uint32_t);
    bool ok = ensure_buffer(r, t.vertex_buf[slot], t.vertex_mem[slot], t.vertex_buf_bytes[slot], vbytes,
                            VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) &&
              upload(r, t.vertex_mem[slot], b.vertices.data(), vbytes);
    if (ok && ibytes > 0) {
      ok = ensure_buffer(r, t.index_buf[slot], t.index_mem[slot], t.index_buf_bytes[slot], ibytes,
                         VK_BUFFER_USAGE_INDEX_BUFFER_BIT) &&
           upload(r, t.index_mem[slot], b.indices.data(), ibytes);
    }
    // Without buffers the frame shows its clear colour only.
    if (!ok) can_draw = false;
  }
  VkPipeline pipe = can_draw ? pipeline_for_format(r.pipeline, r, t.swap_format) : VK_NULL_HANDLE;
  if (!pipe) can_draw = false;

  VkCommandBuffer cmd = t.cmd_buffers[slot];
  vkf.ResetCommandBuffer(cmd, 0);
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkf.BeginCommandBuffer(cmd, &bi);

  VkImageMemoryBarrier to_draw{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  to_draw.srcAccessMask = 0;
  to_draw.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  to_draw.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  to_draw.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  to_draw.srcQueueFamilyIndex = to_draw.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_draw.image = t.swap_images[t.cur_image];
  to_draw.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // The source stage is the one the submission waits for the acquired image at, so that the
  // layout change (and the clear after it) cannot start before the presentation engine let go.
  vkf.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_draw);

  VkRenderingAttachmentInfo att{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  att.imageView = t.swap_views[t.cur_image];
  att.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  std::memcpy(att.clearValue.color.float32, t.frame_clear.data(), sizeof(float) * 4);
  VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
  ri.renderArea = {{0, 0}, t.swap_extent};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &att;
  vkf.CmdBeginRendering(cmd, &ri);

  VkViewport vp{0, static_cast<float>(t.swap_extent.height), static_cast<float>(t.swap_extent.width),
                -static_cast<float>(t.swap_extent.height), 0, 1};
  vkf.CmdSetViewport(cmd, 0, 1, &vp);

  if (can_draw) {
    vkf.CmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    float pc[4] = {static_cast<float>(t.fb_size[0]), static_cast<float>(t.fb_size[1]), 0, 0};
    vkf.CmdPushConstants(cmd, r.pipeline.pipe_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pc, pc);
    VkDeviceSize zero = 0;
    vkf.CmdBindVertexBuffers(cmd, 0, 1, &t.vertex_buf[slot], &zero);
    vkf.CmdBindIndexBuffer(cmd, t.index_buf[slot], 0, VK_INDEX_TYPE_UINT32);
    VkDescriptorSet bound = VK_NULL_HANDLE;
    const auto total = static_cast<uint32_t>(b.indices.size());
    for (size_t i = 0; i < b.ranges.size(); i++) {
      const Batch_Range& rg = b.ranges[i];
      uint32_t end = i + 1 < b.ranges.size() ? b.ranges[i + 1].index_start : total;
      uint32_t count = end - rg.index_start;
      if (count == 0 || rg.clip[2] == 0 || rg.clip[3] == 0) continue;
      VkDescriptorSet set = rg.bind_group ? rg.bind_group : t.dset;
      if (set != bound) {
        vkf.CmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipeline.pipe_layout, 0, 1, &set, 0,
                                  nullptr);
        bound = set;
      }
      // The scissor may not reach past the swapchain image (the frame's sizes can lag a resize).
      uint32_t sx = std::min(rg.clip[0], t.swap_extent.width), sy = std::min(rg.clip[1], t.swap_extent.height);
      VkRect2D sc{{static_cast<int32_t>(sx), static_cast<int32_t>(sy)},
                  {std::min(rg.clip[2], t.swap_extent.width - sx), std::min(rg.clip[3], t.swap_extent.height - sy)}};
      if (sc.extent.width == 0 || sc.extent.height == 0) continue;
      vkf.CmdSetScissor(cmd, 0, 1, &sc);
      vkf.CmdDrawIndexed(cmd, count, 1, rg.index_start, 0, 0);
    }
  }
  vkf.CmdEndRendering(cmd);

  VkImageMemoryBarrier to_present = to_draw;
  to_present.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  to_present.dstAccessMask = 0;
  to_present.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  vkf.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
                         0, nullptr, 0, nullptr, 1, &to_present);
  vkf.EndCommandBuffer(cmd);

  VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.waitSemaphoreCount = 1;
  si.pWaitSemaphores = &t.image_available[slot];
  si.pWaitDstStageMask = &wait_stage;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cmd;
  si.signalSemaphoreCount = 1;
  si.pSignalSemaphores = &t.render_finished[t.cur_image];
  VkResult res = vkf.QueueSubmit(r.queue, 1, &si, t.in_flight[slot]);
  if (res != VK_SUCCESS) {
    vk_report("QueueSubmit", res);
    // Presenting now would wait on a semaphore nothing signals.
    recover_failed_submit(r, t);
  } else {
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &t.render_finished[t.cur_image];
    pi.swapchainCount = 1;
    pi.pSwapchains = &t.swapchain;
    pi.pImageIndices = &t.cur_image;
    res = vkf.QueuePresentKHR(r.queue, &pi);
    if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR && res != VK_ERROR_OUT_OF_DATE_KHR)
      vk_report("QueuePresentKHR", res);
  }
  t.frame++;
  t.frame_valid = false;
}

// ---- targets ----

namespace {

void destroy_target_buffers(Renderer& r, Window_Target& t) {
  for (int i = 0; i < FRAMES_IN_FLIGHT; i++) {
    if (t.vertex_buf[i]) vkf.DestroyBuffer(r.device, t.vertex_buf[i], nullptr);
    if (t.vertex_mem[i]) vkf.FreeMemory(r.device, t.vertex_mem[i], nullptr);
    if (t.index_buf[i]) vkf.DestroyBuffer(r.device, t.index_buf[i], nullptr);
    if (t.index_mem[i]) vkf.FreeMemory(r.device, t.index_mem[i], nullptr);
    t.vertex_buf[i] = t.index_buf[i] = VK_NULL_HANDLE;
    t.vertex_mem[i] = t.index_mem[i] = VK_NULL_HANDLE;
    t.vertex_buf_bytes[i] = t.index_buf_bytes[i] = 0;
  }
}

void free_target_set(Renderer& r, Window_Target& t) {
  if (t.dset && r.pipeline.dset_pool) vkf.FreeDescriptorSets(r.device, r.pipeline.dset_pool, 1, &t.dset);
  t.dset = VK_NULL_HANDLE;
}

void destroy_surface(Renderer& r, Window_Target& t) {
  if (!t.surface || !r.instance) return;
  if (t.platform && t.platform->embedded)
    vkf.DestroySurfaceKHR(r.instance, t.surface, nullptr);
  else
    SDL_Vulkan_DestroySurface(r.instance, t.surface, nullptr);
  t.surface = VK_NULL_HANDLE;
}

}  // namespace

Window_Target* window_target_open(Renderer& r, Window* window, Color clear) {
  Window_Target* prev = r.cur;
  auto* t = new Window_Target{};
  t->platform = window;
  t->platform_owned = true;
  t->widgets = widget_store_init();
  t->window = window->handle;
  r.cur = t;
  if (!SDL_Vulkan_CreateSurface(window->handle, r.instance, nullptr, &t->surface)) {
    std::fprintf(stderr, "orvel: Vulkan_CreateSurface (secondary): %s\n", SDL_GetError());
    widget_store_destroy(t->widgets);
    delete t;
    SDL_DestroyWindow(window->handle);
    delete window;
    r.cur = prev;
    return nullptr;
  }
  bool ok = vk_create_swapchain(r, *window) && vk_create_commands_and_sync(r) &&
            vk_create_render_finished_semaphores(r) && target_vk_init(r, *t, r.pipeline, r.text);
  if (!ok) {
    destroy_target_buffers(r, *t);
    free_target_set(r, *t);
    vk_destroy_commands_and_sync(r);
    vk_destroy_swapchain(r);
    destroy_surface(r, *t);
    widget_store_destroy(t->widgets);
    SDL_DestroyWindow(window->handle);
    delete window;
    delete t;
    r.cur = prev;
    return nullptr;
  }
  r.targets.push_back(t);
  r.cur = t;
  Color c = clear;
  if (window->transparent) c[3] = 0;
  if (frame_begin(r, *window, c)) frame_end(r);
  r.cur = prev;
  return t;
}

// Everything a target owns on the device and off it, and its window when the target opened it.
static void destroy_target(Renderer& r, Window_Target* t) {
  r.cur = t;
  destroy_target_buffers(r, *t);
  free_target_set(r, *t);
  batch_destroy(t->batch);
  vk_destroy_commands_and_sync(r);
  vk_destroy_swapchain(r);
  destroy_surface(r, *t);
  widget_store_destroy(t->widgets);
  if (t->platform_owned) {
    SDL_DestroyWindow(t->window);
    delete t->platform;
  }
  delete t;
}

void window_target_close(Renderer& r, Window_Target* t) {
  auto it = std::find(r.targets.begin(), r.targets.end(), t);
  if (it == r.targets.end() || it == r.targets.begin()) return;
  Window_Target* prev = r.cur;
  vkf.DeviceWaitIdle(r.device);
  r.targets.erase(it);
  destroy_target(r, t);
  r.cur = prev == t ? r.targets.front() : prev;
}

// ---- start-up and teardown ----

bool renderer_init(Renderer& r, Window& main_window, bool lazy_present, const Renderer_Debug* debug) {
  r = Renderer{};
  r.lazy_present = lazy_present;
  auto* t = new Window_Target{};
  t->platform = &main_window;
  t->platform_owned = false;
  t->window = main_window.handle;
  t->widgets = widget_store_init();
  r.targets.push_back(t);
  r.cur = t;

  if (!vk_create_instance(r, main_window, debug)) return false;
  if (main_window.embedded) {
    if (!main_window.emb_create_surface || !main_window.emb_create_surface(r.instance, main_window.emb_user, &t->surface)) {
      std::fprintf(stderr, "orvel: embedded create_surface failed\n");
      return false;
    }
  } else if (!SDL_Vulkan_CreateSurface(main_window.handle, r.instance, nullptr, &t->surface)) {
    std::fprintf(stderr, "orvel: Vulkan_CreateSurface: %s\n", SDL_GetError());
    return false;
  }
  if (!vk_pick_physical_device(r)) return false;
  vkf.GetPhysicalDeviceMemoryProperties(r.phys_device, &r.mem_props);
  if (!vk_create_device(r)) return false;
  if (!create_command_pool(r, r.device_cmd_pool, "CreateCommandPool (device)")) return false;
  if (!vk_create_swapchain(r, main_window) || !vk_create_commands_and_sync(r) ||
      !vk_create_render_finished_semaphores(r))
    return false;
  if (!text_init(r)) {
    std::fprintf(stderr, "orvel: text init failed\n");
    return false;
  }
  if (!pipeline_init(r.pipeline, r)) {
    std::fprintf(stderr, "orvel: pipeline init failed\n");
    return false;
  }
  if (!image_cache_init(r.images, r)) {
    std::fprintf(stderr, "orvel: image cache init failed\n");
    return false;
  }
  if (!target_vk_init(r, *t, r.pipeline, r.text)) {
    std::fprintf(stderr, "orvel: target_vk_init (primary) failed\n");
    return false;
  }
  return true;
}

void renderer_destroy(Renderer& r) {
  if (r.device) {
    vkf.DeviceWaitIdle(r.device);
    image_cache_destroy(r);
    for (Window_Target* t : r.targets) destroy_target(r, t);
    r.targets.clear();
    r.cur = nullptr;
    pipeline_destroy(r.pipeline, r);
    text_destroy(r.text, r);
    if (r.device_cmd_pool) vkf.DestroyCommandPool(r.device, r.device_cmd_pool, nullptr);
    r.device_cmd_pool = VK_NULL_HANDLE;
    vkf.DestroyDevice(r.device, nullptr);
    r.device = VK_NULL_HANDLE;
  } else {
    // Start-up stopped before the device: only the main target's surface and records exist.
    for (Window_Target* t : r.targets) {
      destroy_surface(r, *t);
      widget_store_destroy(t->widgets);
      if (t->platform_owned) {
        SDL_DestroyWindow(t->window);
        delete t->platform;
      }
      delete t;
    }
    r.targets.clear();
    r.cur = nullptr;
  }
  if (r.instance) {
    if (r.debug_messenger && vkf.DestroyDebugUtilsMessengerEXT)
      vkf.DestroyDebugUtilsMessengerEXT(r.instance, r.debug_messenger, nullptr);
    r.debug_messenger = VK_NULL_HANDLE;
    vkf.DestroyInstance(r.instance, nullptr);
    r.instance = VK_NULL_HANDLE;
  }
}

}  // namespace orvel
