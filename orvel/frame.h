// The loop iteration's temporary memory: view trees, their strings and the render pass's scratch
// live here until the run loop resets it at the end of the iteration.
#pragma once

#include <cstring>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>

namespace orvel {

// The UI thread's arena. Nothing placed in it is ever destroyed, so only trivially destructible
// records go there.
std::pmr::memory_resource* frame_memory();
// Frees everything of this iteration at once (run loop, end of the iteration).
void frame_memory_reset();

template <class T>
T* frame_new(const T& value) {
    static_assert(std::is_trivially_destructible_v<T>, "frame memory never runs destructors");
    void* p = frame_memory()->allocate(sizeof(T), alignof(T));
    return new (p) T(value);
}

template <class T>
std::span<T> frame_array(size_t n) {
    static_assert(std::is_trivially_destructible_v<T>, "frame memory never runs destructors");
    if (n == 0) return {};
    T* p = static_cast<T*>(frame_memory()->allocate(sizeof(T) * n, alignof(T)));
    for (size_t i = 0; i < n; ++i) new (p + i) T();
    return {p, n};
}

template <class T>
std::span<const T> frame_copy(std::span<const T> items) {
    std::span<T> out = frame_array<T>(items.size());
    for (size_t i = 0; i < items.size(); ++i) out[i] = items[i];
    return out;
}

inline std::string_view frame_string(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(frame_memory()->allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
}

}  // namespace orvel
