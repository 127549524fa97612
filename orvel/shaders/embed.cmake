# cmake -DIN=file.spv -DOUT=file.cpp -DNAME=symbol -P embed.cmake: a SPIR-V module as a C++ array.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}.\n#include <cstddef>\nnamespace orvel {\n"
  "alignas(4) extern const unsigned char ${NAME}[] = {${bytes}};\n"
  "extern const size_t ${NAME}_size = ${size};\n}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
