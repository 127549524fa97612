// Where the tests find their fonts and goldens, and a reader for whole files.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace parse_test {

inline std::string builtin_font(const std::string& name) {
    return std::string(PARSE_BUILTIN_FONTS) + "/" + name;
}
inline std::string test_font(const std::string& name) {
    return std::string(PARSE_TEST_FONTS) + "/" + name;
}
inline std::string golden(const std::string& name) {
    return std::string(PARSE_GOLDEN_DIR) + "/" + name;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace parse_test
