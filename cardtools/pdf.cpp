/*
 * Builds the whole PDF in memory, in PdfWriter::out, noting each object's byte offset as it is
 * opened. The calls must come as pdf_start, then for each page pdf_start_page, its graphics or
 * note and pdf_finish_page, and at the end pdf_finish. Image objects go straight to `out`, while
 * the drawing operators gather in `content` and the image references in `images`, because one
 * object cannot be written inside another; pdf_finish_page turns both into objects. Positions
 * arrive in micrometres from the top left and are turned into points from the bottom left as they
 * are written.
 */
#include "pdf.h"

#include <zlib.h>

#include <cstdio>

namespace cardtools {

namespace {

// A length in micrometres as points, "%.3f" without trailing zeros.
std::string points(long long um)
{
    // There are 25400 micrometres to the inch and 72 points: 12700 gives "36.000", then "36".
    // "%.3f" writes a decimal point, so the loop that drops zeros stops there and never eats into
    // the whole part.
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(um) * 72.0 / 25400.0);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// Starts object `n`, which is the next, and records its offset.
void open_object(PdfWriter& pdf, std::size_t n)
{
    // Growing only when needed lets object 2 keep a reserved place while later objects are
    // numbered past it.
    if (pdf.offsets.size() < n)
        pdf.offsets.resize(n);
    pdf.offsets[n - 1] = pdf.out.size();
    pdf.out += std::to_string(n) + " 0 obj\n";
}

// Numbers follow from the count of offsets, so an object must be opened before the next number is
// asked for; otherwise two objects would share one.
std::size_t next_object(const PdfWriter& pdf) { return pdf.offsets.size() + 1; }

void add_stream(PdfWriter& pdf, const std::string& dictionary, const char* bytes, std::size_t size)
{
    // /Length counts only the stream's own bytes; the line break before "endstream" is outside it.
    // For a compressed image, `size` must therefore be the deflated size, not the buffer's.
    pdf.out += "<< " + dictionary + " /Length " + std::to_string(size) + " >>\nstream\n";
    pdf.out.append(bytes, size);
    pdf.out += "\nendstream\nendobj\n";
}

// A line of text with its left end at x, its baseline at y (from the top).
void put_text(PdfWriter& pdf, long long x, long long y, const std::string& text)
{
    // Subtracting y from the page height turns the distance from the top into PDF's distance from
    // the bottom.
    pdf.content += "BT /F1 " + points(pdf.layout.font) + " Tf " + points(x) + " " +
                   points(pdf.layout.page_height - y) + " Td " + pdf_string(text) + " Tj ET\n";
}

// The Unicode code point of the UTF-8 sequence at text[at], and its
// length in `size`; an invalid byte is U+FFFD, one byte long.
unsigned long long code_point(const std::string& text, std::size_t at, std::size_t& size)
{
    // The cast matters: where char is signed, a byte past 0x7F would otherwise be negative and
    // fail the range tests.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = byte(at);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // Set before any check, so an invalid or cut-off sequence moves the caller on by one byte and
    // its loop always ends.
    size = 1;
    if (n == 0)
        return 0xFFFD;
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. For C3 89, 0xC3 gives 3, and 3 << 6 | 9 is 0xC9.
    unsigned long long cp = n == 1 ? c : c & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if (at + k >= text.size() || (byte(at + k) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = cp << 6 | (byte(at + k) & 0x3F);
    }
    size = n;
    return cp;
}

}  // namespace

std::string pdf_string(const std::string& text)
{
    std::string out = "(";
    for (std::size_t at = 0, size = 0; at < text.size(); at += size) {
        unsigned long long cp = code_point(text, at, size);
        // WinAnsiEncoding is Latin-1 from 0xA0 on; 0x80 to 0x9F are other
        // letters there.
        unsigned char c = cp >= 0x20 && cp < 0x7F ? static_cast<unsigned char>(cp)
                          : cp >= 0xA0 && cp <= 0xFF ? static_cast<unsigned char>(cp)
                                                     : '?';
        // Unescaped, a parenthesis could end the string early and a backslash would start an
        // escape.
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            // Three octal digits always, so that a digit following in the text is not read as part
            // of the escape: 0xC9 becomes \311.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

void pdf_start(PdfWriter& pdf, const PageLayout& layout)
{
    pdf.out.clear();
    pdf.offsets.clear();
    pdf.pages.clear();
    pdf.layout = layout;
    // The comment's bytes past ASCII tell a transfer that the file is binary.
    pdf.out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    open_object(pdf, 1);
    pdf.out += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    // Reserves number 2, so that the font becomes object 3, the number every page's /F1 refers to.
    pdf.offsets.resize(2);  // the page tree's, written last
    open_object(pdf, 3);
    pdf.out += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n";
}

void pdf_start_page(PdfWriter& pdf, const std::string& title, unsigned page, unsigned pages)
{
    const PageLayout& l = pdf.layout;
    pdf.content.clear();
    pdf.images.clear();
    // The number is measured first, since the title gets what it leaves, less two ems of space. On
    // A4 "Page 1 of 1" takes 21652, so the title has 184600 - 21652 - 8466 = 154482 micrometres.
    std::string number = page_text(page, pages);
    long long number_width = text_width(number, l.font);
    long long room = l.page_width - 2 * l.margin - number_width - l.font * 2;
    put_text(pdf, l.margin, l.title_baseline, fitted(title, room, l.font));
    put_text(pdf, l.page_width - l.margin - number_width, l.title_baseline, number);
}

bool pdf_add_graphic(PdfWriter& pdf, unsigned slot, const card::Bitmap& b, const std::string& label)
{
    const PageLayout& l = pdf.layout;
    // The rows as they are: a set bit paints (Decode [1 0]).
    std::size_t rows = std::size_t{b.bytes_per_row} * b.height;
    // `size` goes into compress2 as the room available and comes back as the bytes used. The
    // buffer only grows and serves every image, so its own size says nothing about the current
    // one.
    uLongf size = compressBound(static_cast<uLong>(rows));
    if (pdf.packed.size() < size)
        pdf.packed.resize(size);
    // Fails before an object is opened or a name added, so `out`, `offsets` and `images` are still
    // as they were.
    if (compress2(pdf.packed.data(), &size, b.bytes, static_cast<uLong>(rows), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    std::size_t n = next_object(pdf);
    // The name needs to be unique only within its page, as pdf_start_page empties `images`; the
    // object number is unique in the file.
    std::string name = "/I" + std::to_string(slot + 1);
    pdf.images += name + " " + std::to_string(n) + " 0 R ";
    open_object(pdf, n);
    add_stream(pdf,
               "/Type /XObject /Subtype /Image /Width " + std::to_string(b.width) + " /Height " +
                   std::to_string(b.height) + " /ImageMask true /BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode",
               reinterpret_cast<const char*>(pdf.packed.data()), size);

    long long x = 0, y = 0;
    slot_corner(l, slot, x, y);
    // PDF places a rectangle or image by its bottom left corner, hence the graphic's height is
    // subtracted as well as y.
    std::string left = points(x), bottom = points(l.page_height - y - l.graphic_height);
    std::string w = points(l.graphic_width), h = points(l.graphic_height);
    // A light frame shows the graphic's extent, even when it is blank.
    pdf.content += "q 0.75 G 0.5 w " + left + " " + bottom + " " + w + " " + h + " re S Q\n";
    // An image fills a square one unit wide, which the matrix scales to w by h and moves into
    // place. The mask is painted in the current fill colour, the default black; q and Q keep the
    // matrix from reaching what is drawn next.
    pdf.content += "q " + w + " 0 0 " + h + " " + left + " " + bottom + " cm " + name + " Do Q\n";
    long long baseline = y + l.first_baseline;
    for (const std::string& line : label_lines(label, l.label_width, l.font)) {
        // Half the spare width goes on each side. A line wider than the graphic makes it negative,
        // and the text then overhangs equally on both sides.
        put_text(pdf, x + (l.graphic_width - text_width(line, l.font)) / 2, baseline, line);
        baseline += l.line;
    }
    return true;
}

void pdf_add_note(PdfWriter& pdf, const std::string& text)
{
    // The baseline is one text size below the first row's top, so the letters stand under that
    // line.
    put_text(pdf, pdf.layout.margin, pdf.layout.top + pdf.layout.font, text);
}

void pdf_finish_page(PdfWriter& pdf)
{
    const PageLayout& l = pdf.layout;
    // The page refers to its content stream by number, so the stream is written first and its
    // number kept.
    std::size_t contents = next_object(pdf);
    open_object(pdf, contents);
    add_stream(pdf, "", pdf.content.data(), pdf.content.size());
    std::size_t page = next_object(pdf);
    open_object(pdf, page);
    pdf.out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + points(l.page_width) + " " + points(l.page_height) +
               "] /Resources << /Font << /F1 3 0 R >>";
    if (!pdf.images.empty())
        pdf.out += " /XObject << " + pdf.images + ">>";
    pdf.out += " >> /Contents " + std::to_string(contents) + " 0 R >>\nendobj\n";
    // Only the page's own number is listed; pdf_finish makes /Kids from these, in the order the
    // pages were finished.
    pdf.pages.push_back(page);
}

void pdf_finish(PdfWriter& pdf)
{
    // Fills the place reserved in pdf_start. Until here the catalogue and the pages refer to an
    // object that is not yet written.
    pdf.offsets[1] = pdf.out.size();
    pdf.out += "2 0 obj\n<< /Type /Pages /Kids [";
    for (std::size_t i = 0; i < pdf.pages.size(); ++i) {
        if (i > 0)
            pdf.out += ' ';
        pdf.out += std::to_string(pdf.pages[i]);
        pdf.out += " 0 R";
    }
    pdf.out += "] /Count " + std::to_string(pdf.pages.size()) + " >>\nendobj\n";
    std::size_t xref = pdf.out.size();
    // One more than the offsets, for the free entry of object 0 that heads the table.
    pdf.out += "xref\n0 " + std::to_string(pdf.offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : pdf.offsets) {
        char entry[24];
        // Each entry must be exactly 20 bytes, as readers find an entry by multiplication; the
        // space before the line break makes up the count.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf.out += entry;
    }
    pdf.out += "trailer\n<< /Size " + std::to_string(pdf.offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace cardtools
