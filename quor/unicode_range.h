// One entry of a Unicode property table, the binary search every table's lookup shares, and the
// table that answers Latin-1 without it.
#pragma once

#include <array>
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

// A property table with the values of U+0000–U+00FF laid out flat, looked up once: most text is
// Latin, and its code points then cost one load instead of a search.
template <class T>
class Unicode_Table {
  public:
    Unicode_Table(std::span<const Unicode_Range> ranges, T not_found) : ranges_(ranges), not_found_(not_found) {
        for (std::int32_t cp = 0; cp < k_flat; ++cp) flat_[std::size_t(cp)] = lookup_range(ranges, cp, not_found);
    }
    T operator()(std::int32_t cp) const {
        return cp >= 0 && cp < k_flat ? flat_[std::size_t(cp)] : lookup_range(ranges_, cp, not_found_);
    }

  private:
    static constexpr std::int32_t k_flat = 256;
    std::span<const Unicode_Range> ranges_;
    T not_found_;
    std::array<T, k_flat> flat_{};
};
