// One entry of a Unicode property table, and the binary search every table's lookup shares.
#pragma once

#include <cstdint>
#include <span>

// Code points lo..hi (inclusive) carry `value`: an enumeration value, or a script tag.
struct Unicode_Range {
    std::int32_t lo;
    std::int32_t hi;
    std::uint32_t value;
};

// The tables are sorted by lo and never overlap.
template <class T>
T lookup_range(std::span<const Unicode_Range> table, std::int32_t cp, T not_found) {
    std::size_t lo = 0, hi = table.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (cp < table[mid].lo)
            hi = mid;
        else if (cp > table[mid].hi)
            lo = mid + 1;
        else
            return static_cast<T>(table[mid].value);
    }
    return not_found;
}
