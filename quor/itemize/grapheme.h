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

struct Utf8_Decoded {
    char32_t cp;
    std::size_t len;
};

// Never fails: a bad or cut-short sequence is U+FFFD of length 1 (length 0 for no bytes), so every
// walk makes progress. Continuation bytes, overlong forms and surrogates are not checked.
Utf8_Decoded utf8_decode(std::string_view bytes);

}  // namespace itemize
