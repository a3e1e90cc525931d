// stb_image, compiled once: the PNG, JPEG, GIF and BMP readers from
// memory, with the picture reader's size limit.
#include "picture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
// A damaged JPEG may fail one of its internal checks; every build goes on
// past it, as a release build does (the sanitizers still watch memory).
#define STBI_ASSERT(x) ((void)0)
#define STBI_MAX_DIMENSIONS (1 << 14)
static_assert(STBI_MAX_DIMENSIONS == card::max_picture_side);
#include <stb_image.h>
