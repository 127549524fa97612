// The bytes the drag-out tests export, and the checksum the receiver reports of what it read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dragout_test {

// Not a repeating run: a shifted or truncated copy gives another checksum.
inline std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 2463534242u;
    for (auto& b : v) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    return v;
}

// 64-bit FNV-1a, as the receiver computes it.
inline uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace dragout_test
