// The floor of pack's benchmark: what packing pictures cannot go below.
// Reads each picture file whole and decodes it with stb_image alone, in
// the channels the file holds, then writes two files of the sizes given,
// with one create, write and close each.
//
//   bench_pack_floor <data size> <names size> <output base> <picture>...
#include "picture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STBI_NO_STDIO
#include <stb_image.h>

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fputs("usage: bench_pack_floor <data size> <names size> <output base> <picture>...\n", stderr);
        return 2;
    }
    for (int i = 4; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        int w, h, n;
        unsigned char* p = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 0);
        if (p == nullptr)
            return 1;
        stbi_image_free(p);
    }
    std::string base = argv[3];
    for (int k = 0; k < 2; ++k) {
        std::vector<char> out(std::strtoul(argv[1 + k], nullptr, 10), 0);
        std::FILE* f = std::fopen((base + (k == 0 ? ".png" : ".pnm")).c_str(), "wbx");
        if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0)
            return 1;
    }
    return 0;
}
