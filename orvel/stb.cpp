// The one translation unit that compiles the stb libraries the framework uses: image decoding for
// the image cache, font reading and rasterizing for the fallback glyph atlas.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
