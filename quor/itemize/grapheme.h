// Extended grapheme clusters of UTF-8 text (UAX #29), for moving the caret and deleting by whole
// user-perceived characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace itemize {

// Borrows the text; `pos` is where the next cluster starts.
struct Grapheme_Iterator {
    std::string_view text;
    std::size_t pos = 0;
};

struct Grapheme_Cluster {
    std::size_t start = 0;
    std::size_t end = 0;
    bool ok = false;
};

// The next cluster [start, end), never empty; ok = false (and pos unchanged) at the end of the text.
Grapheme_Cluster grapheme_iter_next(Grapheme_Iterator& it);

}  // namespace itemize
