// A program that holds only the buffers a conversion needs, linked like
// the converters, and touches them as a conversion at high resolution
// does: the whole 64 KiB read buffer of the data file, one page of the
// names file's, the bitmap, the IMG file's bytes, and standard output's
// buffer (one line written through stdio). Its memory at exit is what the
// converter's cannot go below.
#include <cstdio>
#include <cstring>

namespace {
unsigned char data_buffer[64 * 1024];
unsigned char names_buffer[64 * 1024];
unsigned char image[44 * 208];
unsigned char img_file[16 + 208 * 46];
}  // namespace

int main(int argc, char**)
{
    std::memset(data_buffer, argc, sizeof data_buffer);
    std::memset(names_buffer, argc, 4096);
    std::memset(image, argc, sizeof image);
    std::memcpy(img_file + 16, image, sizeof image);
    std::printf("%d\n", img_file[100] + names_buffer[10] + data_buffer[1000]);
    return 0;
}
