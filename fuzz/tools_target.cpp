// Fuzz target: cardtools' paths over one library held in memory: the
// core's walk over the graphics of one resolution, cardtools' names for
// them, and the PNG, SVG and PBM writers on every bitmap, checked as it
// goes:
//   - the names of a library are unique (case-blind ones too, when the
//     rule is case-blind) and safe: letters, digits, "_" and "-";
//   - the PNG's zlib stream inflates back to exactly the filtered rows,
//     and each row carries the bitmap's pixels;
//   - the SVG stays within its bound; the PBM has its computed size;
//   - the names file's bytes, whatever they are, come out of each escaper
//     as UTF-8 its reader takes: terminal text with no control byte, a
//     JSON string that decodes back to the bytes read, XML text with no
//     markup and no character XML forbids.
//
// Input, as the library target's: byte 0 chooses the resolution (value mod
// 3: L, M, H) and, by bit 2, the name rule; bytes 1 and 2 are the length
// of the names file, little-endian; then the names file (cut to what is
// there), then the data file.
#include "encode.h"
#include "escape.h"
#include "memory_library.h"
#include "naming.h"
#include "pbm.h"
#include "png.h"
#include "svg.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string folded(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    return out;
}

void check_png(cardtools::Encoder& enc, std::size_t size, const card::Bitmap& bm, card::Block block)
{
    card::PngLayout layout = card::png_layout(bm, block);
    std::size_t prefix = card::png_prefix_size(false);
    check(size > prefix + card::png_suffix_size);
    std::vector<std::uint8_t> rows(layout.rows_size + 1);
    uLongf got = static_cast<uLongf>(rows.size());
    check(uncompress(rows.data(), &got, enc.file.data() + prefix,
                     static_cast<uLong>(size - prefix - card::png_suffix_size)) == Z_OK);
    check(got == layout.rows_size);
    // Each graphic row gives `block.down` identical PNG rows: filter type
    // 0, then one bit a pixel, 1 for white.
    std::vector<std::uint8_t> expected(layout.row_size);
    for (unsigned sy = 0; sy < bm.height; ++sy) {
        std::fill(expected.begin(), expected.end(), std::uint8_t{0});
        const std::uint8_t* source = bm.bytes + std::size_t{sy} * bm.bytes_per_row;
        for (unsigned x = 0; x < layout.width; ++x) {
            unsigned sx = x / block.across;
            if (((unsigned{source[sx / 8]} >> (7u - sx % 8u)) & 1u) == 0)
                expected[1 + x / 8] = static_cast<std::uint8_t>(expected[1 + x / 8] | (0x80u >> (x % 8u)));
        }
        for (unsigned d = 0; d < block.down; ++d) {
            std::size_t y = std::size_t{sy} * block.down + d;
            check(y < layout.height);
            check(std::memcmp(rows.data() + y * layout.row_size, expected.data(), layout.row_size) == 0);
        }
    }
    check(std::size_t{bm.height} * block.down == layout.height);
}

// The bytes as the reading reads them, in UTF-8.
std::string read_as(std::string_view bytes, cardtools::Reading reading)
{
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        auto b = static_cast<unsigned char>(bytes[at]);
        // UTF-8 is prefix-free: the shortest valid run is the character.
        std::size_t run = 0;
        for (std::size_t n = 1; reading == cardtools::Reading::utf8 && run == 0 && n <= 4 && at + n <= bytes.size(); ++n)
            if (cardtools::valid_utf8(bytes.substr(at, n)))
                run = n;
        if (run > 0) {
            out.append(bytes.substr(at, run));
            at += run - 1;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

bool forbidden_byte(unsigned char b) { return b < 0x20 || b == 0x7F; }

unsigned char byte_at(std::string_view s, std::size_t at)
{
    return at < s.size() ? static_cast<unsigned char>(s[at]) : 0;
}

// U+0080 to U+009F in UTF-8 at `at`.
bool c1_control(std::string_view s, std::size_t at)
{
    return byte_at(s, at) == 0xC2 && byte_at(s, at + 1) >= 0x80 && byte_at(s, at + 1) < 0xA0;
}

// U+FFFE or U+FFFF in UTF-8 at `at`.
bool non_character(std::string_view s, std::size_t at)
{
    return byte_at(s, at) == 0xEF && byte_at(s, at + 1) == 0xBF && byte_at(s, at + 2) >= 0xBE;
}

void check_escapes(std::string_view bytes)
{
    std::string shown = cardtools::shown_text(bytes);
    check(cardtools::valid_utf8(shown));
    for (std::size_t i = 0; i < shown.size(); ++i)
        check(!forbidden_byte(byte_at(shown, i)) && !c1_control(shown, i));
    for (cardtools::Reading reading : {cardtools::Reading::utf8, cardtools::Reading::latin1}) {
        // JSON: quoted, and its escapes undone give the bytes as read.
        std::string json = cardtools::json_string(bytes, reading);
        check(cardtools::valid_utf8(json) && json.size() >= 2 && json.front() == '"' && json.back() == '"');
        std::string decoded;
        for (std::size_t i = 1; i + 1 < json.size(); ++i) {
            auto c = static_cast<unsigned char>(json[i]);
            check(!forbidden_byte(c) && c != '"');
            if (c != '\\') {
                decoded += json[i];
                continue;
            }
            char e = json[++i];
            if (e == '"' || e == '\\') {
                decoded += e;
                continue;
            }
            check(e == 'u' && i + 4 < json.size() && json.compare(i + 1, 2, "00") == 0);
            unsigned value = static_cast<unsigned>(std::strtoul(json.substr(i + 3, 2).c_str(), nullptr, 16));
            std::string one(1, static_cast<char>(value));
            decoded += read_as(one, cardtools::Reading::latin1);
            i += 4;
        }
        check(decoded == read_as(bytes, reading));
        // XML: no markup of its own, no character XML forbids or hides.
        std::string xml = cardtools::xml_text(bytes, reading);
        check(cardtools::valid_utf8(xml));
        for (std::size_t i = 0; i < xml.size(); ++i) {
            check(!forbidden_byte(byte_at(xml, i)) && !c1_control(xml, i) && !non_character(xml, i));
            check(xml[i] != '<' && xml[i] != '>' && xml[i] != '"');
            if (xml[i] == '&')
                check(xml.compare(i, 5, "&amp;") == 0 || xml.compare(i, 4, "&lt;") == 0 ||
                      xml.compare(i, 4, "&gt;") == 0 || xml.compare(i, 6, "&quot;") == 0);
        }
    }
    // Valid UTF-8 without control characters stays as it is.
    bool plain = cardtools::valid_utf8(bytes);
    for (std::size_t i = 0; plain && i < bytes.size(); ++i)
        plain = !forbidden_byte(byte_at(bytes, i)) && !c1_control(bytes, i);
    if (plain)
        check(shown == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const card::Resolution& res = card::resolutions[data[0] % 3];
    card::NameRule rule = (data[0] & 4) ? card::NameRule::case_blind_devices : card::NameRule::exact;
    std::size_t names_size = data[1] | std::size_t{data[2]} << 8;
    if (names_size > size - 3)
        names_size = size - 3;
    check_escapes(std::string_view(reinterpret_cast<const char*>(data + 3), names_size));
    card::MemoryLibrary lib{data + 3 + names_size, size - 3 - names_size, data + 3, names_size, (data[0] & 8) == 0};
    card::LibraryFacts facts = card::read_library_facts(lib);
    if (!facts.valid)
        return 0;
    static auto enc = std::make_unique<cardtools::Encoder>();
    static std::uint8_t image[card::max_bitmap_size];
    static card::SvgWork work;
    auto namer = std::make_unique<cardtools::GraphicNamer>(lib, rule);
    std::set<std::string> names;
    card::GraphicWalk walk = card::start_graphic_walk(lib, facts, res);
    card::GraphicResult result;
    unsigned seen = 0;
    while (card::next_graphic(walk, image, result)) {
        check(result.index == seen++);
        cardtools::GraphicName n = cardtools::name_graphic(*namer, result.index);
        check(!n.file.empty() && n.file.size() <= 12);
        for (char c : n.file)
            check((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
        check(names.insert(rule == card::NameRule::exact ? n.file : folded(n.file)).second);
        if (rule != card::NameRule::exact)
            check(!card::device_name(n.file.c_str()));

        card::Bitmap bm{image, res.width, res.height, res.bytes_per_row};
        card::Block block = (result.index % 2) ? card::square_block(1) : card::true_shape_block(1);
        cardtools::EncodeOptions png{cardtools::find_writer("png"), block, false};
        std::size_t png_size = png.writer->encode(*enc, png, res, image);
        check_png(*enc, png_size, bm, block);

        cardtools::EncodeOptions svg{cardtools::find_writer("svg"), block, (result.index % 3) == 0};
        std::size_t svg_size = svg.writer->encode(*enc, svg, res, image);
        check(svg_size > 0 && svg_size <= card::svg_max_size(res.width, res.height));
        std::string path(card::svg_max_path_size(res.width, res.height), '\0');
        path.resize(card::svg_path_data(bm, work, path.data()));
        std::string file(reinterpret_cast<const char*>(enc->file.data()), svg_size);
        check(file.find("d=\"" + path + "\"") != std::string::npos);

        cardtools::EncodeOptions pbm{cardtools::find_writer("pbm"), block, false};
        check(pbm.writer->encode(*enc, pbm, res, image) == card::pbm_size(bm, block));
    }
    check(seen == facts.count);
    return 0;
}
