// Vulkan entry points, loaded at run time through vkGetInstanceProcAddr into one process-wide
// table, and the one way the framework reports a failing Vulkan call.
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

namespace orvel {

// Names are listed without the vk prefix because the users of a list paste it back, for the PFN_vk
// type as well as for the lookup string. These are calls that can be looked up with a null
// instance.
#define ORVEL_VK_GLOBAL_FNS(X) \
    X(CreateInstance)          \
    X(EnumerateInstanceLayerProperties)

// Looked up with a live instance. vkGetDeviceProcAddr has to be in this list, since vk_load_device
// fetches everything else through it. The debug messenger calls belong to an extension and can
// come back null without it, so test them before calling.
#define ORVEL_VK_INSTANCE_FNS(X)               \
    X(DestroyInstance)                         \
    X(EnumeratePhysicalDevices)                \
    X(GetPhysicalDeviceProperties)             \
    X(GetPhysicalDeviceFeatures2)              \
    X(GetPhysicalDeviceQueueFamilyProperties)  \
    X(GetPhysicalDeviceMemoryProperties)       \
    X(GetPhysicalDeviceSurfaceSupportKHR)      \
    X(GetPhysicalDeviceSurfaceCapabilitiesKHR) \
    X(GetPhysicalDeviceSurfaceFormatsKHR)      \
    X(GetPhysicalDeviceSurfacePresentModesKHR) \
    X(EnumerateDeviceExtensionProperties)      \
    X(DestroySurfaceKHR)                       \
    X(CreateDevice)                            \
    X(GetDeviceProcAddr)                       \
    X(CreateDebugUtilsMessengerEXT)            \
    X(DestroyDebugUtilsMessengerEXT)

// Looked up with a live device. vkCmdBeginRendering and vkCmdEndRendering are listed under their
// core Vulkan 1.3 names, without the KHR suffix, and the swapchain calls need the swapchain
// extension enabled on the device.
#define ORVEL_VK_DEVICE_FNS(X)     \
    X(DestroyDevice)               \
    X(GetDeviceQueue)              \
    X(DeviceWaitIdle)              \
    X(QueueSubmit)                 \
    X(QueueWaitIdle)               \
    X(QueuePresentKHR)             \
    X(CreateCommandPool)           \
    X(DestroyCommandPool)          \
    X(AllocateCommandBuffers)      \
    X(FreeCommandBuffers)          \
    X(ResetCommandBuffer)          \
    X(BeginCommandBuffer)          \
    X(EndCommandBuffer)            \
    X(CreateSemaphore)             \
    X(DestroySemaphore)            \
    X(CreateFence)                 \
    X(DestroyFence)                \
    X(WaitForFences)               \
    X(ResetFences)                 \
    X(CreateSwapchainKHR)          \
    X(DestroySwapchainKHR)         \
    X(GetSwapchainImagesKHR)       \
    X(AcquireNextImageKHR)         \
    X(CreateImage)                 \
    X(DestroyImage)                \
    X(CreateImageView)             \
    X(DestroyImageView)            \
    X(GetImageMemoryRequirements)  \
    X(BindImageMemory)             \
    X(CreateBuffer)                \
    X(DestroyBuffer)               \
    X(GetBufferMemoryRequirements) \
    X(BindBufferMemory)            \
    X(AllocateMemory)              \
    X(FreeMemory)                  \
    X(MapMemory)                   \
    X(UnmapMemory)                 \
    X(CreateShaderModule)          \
    X(DestroyShaderModule)         \
    X(CreateDescriptorSetLayout)   \
    X(DestroyDescriptorSetLayout)  \
    X(CreateDescriptorPool)        \
    X(DestroyDescriptorPool)       \
    X(AllocateDescriptorSets)      \
    X(FreeDescriptorSets)          \
    X(UpdateDescriptorSets)        \
    X(CreatePipelineLayout)        \
    X(DestroyPipelineLayout)       \
    X(CreateGraphicsPipelines)     \
    X(DestroyPipeline)             \
    X(CreateSampler)               \
    X(DestroySampler)              \
    X(CmdPipelineBarrier)          \
    X(CmdBeginRendering)           \
    X(CmdEndRendering)             \
    X(CmdSetViewport)              \
    X(CmdSetScissor)               \
    X(CmdBindPipeline)             \
    X(CmdPushConstants)            \
    X(CmdBindVertexBuffers)        \
    X(CmdBindIndexBuffer)          \
    X(CmdBindDescriptorSets)       \
    X(CmdDrawIndexed)              \
    X(CmdCopyBufferToImage)        \
    X(CmdCopyImageToBuffer)

// The table. Tests may replace single entries to make a call fail.
struct Vk_Fns {
    // Stands outside the lists because the caller supplies it and every other lookup starts from
    // it.
    PFN_vkGetInstanceProcAddr GetInstanceProcAddr = nullptr;
// Each field has the call's name without vk, so code writes vkf.CreateImage(...). The null default
// lets a fresh Vk_Fns serve as the reset value.
#define ORVEL_VK_FIELD(name) PFN_vk##name name = nullptr;
    // The same lists drive both the fields and the loading, so the two cannot drift apart. A name
    // put in two lists would declare its field twice and fail to compile.
    ORVEL_VK_GLOBAL_FNS(ORVEL_VK_FIELD)
    ORVEL_VK_INSTANCE_FNS(ORVEL_VK_FIELD)
    ORVEL_VK_DEVICE_FNS(ORVEL_VK_FIELD)
#undef ORVEL_VK_FIELD
};
// There is a single set of device entries, so loading a second device replaces the first one's
// pointers.
extern Vk_Fns vkf;

// Fills the global entries from the loader's vkGetInstanceProcAddr; false when one is missing.
bool vk_load_global(PFN_vkGetInstanceProcAddr gipa);
// Needs a successful vk_load_global first, because it calls through vkf.GetInstanceProcAddr.
void vk_load_instance(VkInstance instance);
// Needs vk_load_instance first, because it calls through vkf.GetDeviceProcAddr.
void vk_load_device(VkDevice device);

// The result code's Vulkan name without "VK_", e.g. "ERROR_OUT_OF_DATE_KHR".
const char* vk_result_name(VkResult r);
// Prints "orvel: <what>: <result name>" on standard error.
void vk_report(const char* what, VkResult r);

}  // namespace orvel
