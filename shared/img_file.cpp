/*
 * Lays out, writes and restores in one buffer.
 */
#include "img_file.h"

#include "output_file.h"

namespace card {

bool write_img_file(OutputFile& out, std::uint8_t* buffer, const Resolution& res)
{
    std::size_t size = lay_out_img_file(buffer, res);
    int fd = out.fd;
    // `out` gives up the descriptor even if the write fails.
    out.fd = -1;
    bool written = output_write_new(fd, out.name, buffer, size);
    put_back_bitmap(buffer, res);
    return written;
}

}  // namespace card
