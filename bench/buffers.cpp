// A program that holds only the buffers a conversion needs, linked like
// the converters, and touches them as a conversion at high resolution
// does: 40 KiB of the 64 KiB read buffer of the data file (what cardlux's
// reads fill), the 200 records of the names file, the image buffer (the
// bitmap, and the IMG file laid out over it), and standard output's
// buffer (one line written through stdio). Its memory at exit is what the
// converter's cannot go below.
#include <cstdio>
#include <cstring>

namespace {
unsigned char data_buffer[64 * 1024];
unsigned char names_buffer[64 * 1024];
unsigned char image[16 + 208 * 46];
}  // namespace

int main(int argc, char**)
{
    std::memset(data_buffer, argc, 40 * 1024);
    std::memset(names_buffer, argc, 200 * 16);
    std::memset(image, argc, sizeof image);
    std::printf("%d\n", image[100] + names_buffer[10] + data_buffer[1000]);
    return 0;
}
