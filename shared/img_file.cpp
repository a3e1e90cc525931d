#include "img_file.h"

#include "output_file.h"

namespace card {

bool write_img_file(OutputFile& out, const std::uint8_t* image, const Resolution& res)
{
    static std::uint8_t file[max_img_file_size];
    std::size_t size = build_img_file(image, res, file);
    Output img;
    output_resume_new(img, out.fd, out.name);
    out.fd = -1;
    output_write(img, file, size);
    return output_close(img);
}

}  // namespace card
