/*
 * Turns pictures into grids of black and white pixels, so that a test can compare what was drawn
 * with what a bitmap should give. The actual grid comes from an outside program: run_tool captures
 * its output in memory and parse_pnm reads that as PNM, with an SVG first drawn to a PNG. The
 * wanted grid is computed straight from the bitmap's bits, and grid_difference names the first
 * mismatch. A picture that cannot be read records a test failure and gives an empty grid, so the
 * caller carries on.
 */
#include "images.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace images {

std::string find_tool(const std::string& program) { return harness::find_on_path(program); }

bool tools_present(std::initializer_list<const char*> tools)
{
    for (const char* t : tools)
        if (find_tool(t).empty())
            return false;
    return true;
}

Grid expected_grid(const fixture::Bytes& bitmap, unsigned width, unsigned height, unsigned across,
                   unsigned down)
{
    Grid g;
    g.width = width * across;
    g.height = height * down;
    g.black.resize(std::size_t{g.width} * g.height);
    unsigned bytes_per_row = (width + 7) / 8;
    for (unsigned y = 0; y < g.height; ++y)
        for (unsigned x = 0; x < g.width; ++x) {
            // Dividing maps each enlarged pixel back to its source. With width 10 and across 2, a
            // row takes 2 bytes; x = 19 gives sx = 9, so byte 1 of the row, shifted right by 6,
            // since the leftmost pixel is the highest bit.
            unsigned sx = x / across, sy = y / down;
            std::uint8_t byte = bitmap[std::size_t{sy} * bytes_per_row + sx / 8];
            g.black[std::size_t{y} * g.width + x] = (unsigned{byte} >> (7u - sx % 8u)) & 1u;
        }
    return g;
}

namespace {

// A cursor over bytes it does not own, so the buffer must outlive it. Once ok is false it stays
// false, which lets the caller read several numbers and check once.
struct PnmReader {
    const fixture::Bytes& b;
    std::size_t at = 0;
    bool ok = true;
    void skip_space()
    {
        // A comment is skipped up to its newline, which the next turn then takes as ordinary
        // space.
        while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#')
                while (at < b.size() && b[at] != '\n')
                    ++at;
            else
                ++at;
        }
    }
    unsigned number()
    {
        skip_space();
        if (at >= b.size() || !std::isdigit(b[at])) {
            ok = false;
            return 0;
        }
        // Stops on the first byte that is not a digit, so after the header the cursor stands on
        // the whitespace before the raster.
        unsigned v = 0;
        while (at < b.size() && std::isdigit(b[at]))
            v = v * 10 + static_cast<unsigned>(b[at++] - '0');
        return v;
    }
};

}  // namespace

Grid parse_pnm(const fixture::Bytes& pnm)
{
    Grid g;
    if (pnm.size() < 3 || pnm[0] != 'P') {
        ADD_FAILURE() << "not a PNM picture";
        return {};
    }
    char kind = static_cast<char>(pnm[1]);
    PnmReader r{pnm, 2};
    g.width = r.number();
    g.height = r.number();
    // PBM headers carry no maximum; taking 1 lets the threshold below serve every format.
    unsigned maxval = (kind == '1' || kind == '4') ? 1 : r.number();
    if (!r.ok || maxval == 0) {
        ADD_FAILURE() << "bad PNM header";
        return {};
    }
    std::size_t n = std::size_t{g.width} * g.height;
    g.black.resize(n);
    unsigned channels = (kind == '3' || kind == '6') ? 3 : 1;
    bool raw = kind >= '4';
    if (raw)
        ++r.at;  // the one whitespace byte after the header
    if (kind == '4') {
        std::size_t row = (g.width + 7) / 8;
        // Checked once for the whole raster, because the loops below index it without further
        // tests.
        if (pnm.size() < r.at + row * g.height) {
            ADD_FAILURE() << "PBM raster too short";
            return {};
        }
        for (unsigned y = 0; y < g.height; ++y)
            for (unsigned x = 0; x < g.width; ++x)
                g.black[std::size_t{y} * g.width + x] =
                    (unsigned{pnm[r.at + y * row + x / 8]} >> (7u - x % 8u)) & 1u;
        return g;
    }
    unsigned sample_bytes = maxval > 255 ? 2 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        bool dark = true;
        for (unsigned c = 0; c < channels; ++c) {
            unsigned v;
            if (kind == '1') {
                // Plain PBM digits may stand without spaces between them, so one character is
                // taken here, where number() would swallow a whole run.
                r.skip_space();
                v = r.at < pnm.size() && pnm[r.at++] == '1' ? 0 : 1;  // 1 is black in PBM
            } else if (raw) {
                if (r.at + sample_bytes > pnm.size()) {
                    ADD_FAILURE() << "PNM raster too short";
                    return {};
                }
                // Two-byte samples have the high byte first.
                v = sample_bytes == 2 ? (unsigned{pnm[r.at]} << 8 | pnm[r.at + 1]) : pnm[r.at];
                r.at += sample_bytes;
            } else {
                v = r.number();
            }
            // With a maximum of 255, 127 is dark (254 < 255) and 128 is not. The loop goes on
            // after a light channel, because the cursor must pass all the samples of the pixel.
            if (2 * v >= maxval)
                dark = false;
        }
        g.black[i] = dark;
    }
    return g;
}

int run_tool(const std::vector<std::string>& argv, fixture::Bytes& out, const fixture::Bytes& input)
{
    char in_name[] = "/tmp/card_tool_in_XXXXXX";
    int in_fd = -1;
    // Input goes through a file, so the parent need not feed the child while also draining its
    // output. The offset is rewound because the child shares it, and the unlinked file lasts as
    // long as a descriptor is open.
    if (!input.empty()) {
        in_fd = ::mkstemp(in_name);
        if (in_fd < 0 || ::write(in_fd, input.data(), input.size()) != static_cast<long>(input.size()))
            return -1;
        ::lseek(in_fd, 0, SEEK_SET);
        ::unlink(in_name);
    }
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        if (in_fd >= 0)
            ::dup2(in_fd, 0);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    if (in_fd >= 0)
        ::close(in_fd);
    out.clear();
    std::uint8_t buffer[65536];
    long n;
    // Reads to the end before waiting: a child with more output than the pipe holds would
    // otherwise block forever. The end comes only because the parent closed its own write end
    // above.
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Grid png_grid(const std::string& png_path)
{
    fixture::Bytes pnm;
    std::string tool = find_tool("pngtopnm");
    if (tool.empty() || run_tool({tool, png_path}, pnm) != 0) {
        ADD_FAILURE() << "pngtopnm could not read " << png_path;
        return {};
    }
    return parse_pnm(pnm);
}

Grid svg_grid(const std::string& svg_path, unsigned width, unsigned height)
{
    std::string rsvg = find_tool("rsvg-convert");
    std::string pngtopnm = find_tool("pngtopnm");
    fixture::Bytes png, pnm;
    // An empty PNG must stop here, since run_tool takes empty input as none and would leave
    // pngtopnm on the test's own standard input.
    if (rsvg.empty() || pngtopnm.empty() ||
        run_tool({rsvg, "-b", "white", "-w", std::to_string(width), "-h", std::to_string(height),
                  svg_path},
                 png) != 0 ||
        png.empty()) {
        ADD_FAILURE() << "rsvg-convert could not draw " << svg_path;
        return {};
    }
    if (run_tool({pngtopnm}, pnm, png) != 0) {
        ADD_FAILURE() << "pngtopnm could not read the drawing of " << svg_path;
        return {};
    }
    return parse_pnm(pnm);
}

std::string grid_difference(const Grid& e, const Grid& a)
{
    // Sizes come first, as the loop below indexes both grids by the expected one's length.
    if (e.width != a.width || e.height != a.height)
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + ", expected " +
               std::to_string(e.width) + "x" + std::to_string(e.height);
    // The index is turned back into a position: at width 5, index 7 is pixel (2, 1).
    for (std::size_t i = 0; i < e.black.size(); ++i)
        if (e.black[i] != a.black[i])
            return "pixel (" + std::to_string(i % e.width) + ", " + std::to_string(i / e.width) +
                   ") is " + (a.black[i] ? "black" : "white") + ", expected " +
                   (e.black[i] ? "black" : "white");
    return "";
}

}  // namespace images
