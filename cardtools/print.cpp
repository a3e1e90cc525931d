/*
 * Turns a page request into a PageLayout and measures text to fit it, all in whole micrometres.
 * plan_pages settles the number of columns and the graphic's width, then derives every other
 * length from them; page_count and slot_corner only read the finished layout. The text functions
 * walk UTF-8 one sequence at a time and add up Helvetica widths, so that titles and labels can be
 * cut between letters without a font at hand.
 */
#include "print.h"

#include <cstdio>

namespace cardtools {

namespace {

// Indexed by whether the paper is letter, so A4 must stay first; each pair is width, then height.
constexpr long long paper_sizes[][2] = {
    {210000, 297000},  // A4
    {215900, 279400},  // Letter
};
constexpr long long page_margin = 12700;
constexpr long long header_height = 10000;   // the name and page number, and room under them
constexpr long long column_gap = 4000;
constexpr long long text_size = 4233;        // 12 points
constexpr long long line_step = 5080;        // 14.4 points
constexpr long long gap_above_name = 1200;
constexpr long long gap_below_names = 2500;
constexpr unsigned long long max_length = 4000000000;  // 4 km, within 32 bits of micrometres

// Helvetica's advance widths, in thousandths of its size, for ' ' to '~'.
constexpr short helvetica[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // ' ' to '/'
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // '0' to '?'
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, // '@' to 'O'
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // 'P' to '_'
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // '`' to 'o'
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,       // 'p' to '~'
};
constexpr short wide_letter = 1000;  // past ASCII: no Latin letter is wider (Æ)

// The length of the UTF-8 sequence that starts at text[at], at least 1.
std::size_t sequence_length(const std::string& text, std::size_t at)
{
    // A stray continuation byte counts as one. A sequence cut short yields the bytes that do
    // belong to it, so the loops that step by this length always advance and never pass the end of
    // the text.
    auto c = static_cast<unsigned char>(text[at]);
    std::size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    for (std::size_t k = 1; k < n; ++k)
        if (at + k >= text.size() || (static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
            return k;
    return n;
}

long long letter_width(const std::string& text, std::size_t at)
{
    // Only the first byte is looked at. Control characters also take wide_letter, as the table
    // starts at the space.
    auto c = static_cast<unsigned char>(text[at]);
    return c >= 0x20 && c < 0x7F ? helvetica[c - 0x20] : wide_letter;
}

// The gap below the names is part of the cell, so the last row on a page needs room for it too.
long long rows_that_fit(long long height, long long cell_height) { return height / cell_height; }

}  // namespace

bool parse_length(const std::string& text, std::uint32_t& um)
{
    std::size_t at = 0;
    unsigned long long whole = 0, fraction = 0, scale = 1;
    bool digits = false;
    // Testing the limit after every digit keeps `whole` far from overflow, however many digits are
    // given.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, digits = true)
        if ((whole = whole * 10 + static_cast<unsigned>(text[at] - '0')) > max_length)
            return false;
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, digits = true)
            if (scale < 1000000000) {
                fraction = fraction * 10 + static_cast<unsigned>(text[at] - '0');
                scale *= 10;
            }
    // One digit on either side of the point is enough: "5." and ".5" are lengths, "." is not.
    if (!digits)
        return false;
    if (at < text.size() && text[at] == ' ')
        ++at;
    std::string unit = text.substr(at);
    unsigned long long per_unit = unit.empty() || unit == "mm" ? 1000 : unit == "cm" ? 10000 : unit == "in" ? 25400 : 0;
    if (per_unit == 0)
        return false;
    // Rounds to the nearest micrometre, halves up, by doubling before the division. "1.5 in" is
    // 25400 + (2 * 5 * 25400 / 10 + 1) / 2 = 38100, while "0.0004" comes to 0 and is refused just
    // below.
    unsigned long long value = whole * per_unit + (2 * fraction * per_unit / scale + 1) / 2;
    if (value == 0 || value > max_length)
        return false;
    um = static_cast<std::uint32_t>(value);
    return true;
}

std::string length_text(std::uint32_t um)
{
    char text[40];
    std::snprintf(text, sizeof text, "%u.%03u", um / 1000, um % 1000);
    std::string s = text;
    // The zeros end at the point at the latest, so 50000 goes from "50.000" to "50." and then
    // "50", not "5".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s + " mm";
}

// A print width takes precedence over a count per page, and that over a number of columns. The
// layout is reset first and completed only on success, so after a failure it must not be used.
bool plan_pages(const PageRequest& request, unsigned width, unsigned height, PageLayout& l, std::string& error)
{
    l = PageLayout{};
    l.page_width = paper_sizes[request.paper == Paper::letter][0];
    l.page_height = paper_sizes[request.paper == Paper::letter][1];
    l.margin = page_margin;
    l.font = text_size;
    l.line = line_step;
    l.title_baseline = page_margin + text_size * 718 / 1000;  // the capitals' top on the margin
    l.top = page_margin + header_height;
    const long long inner_width = l.page_width - 2 * page_margin;
    const long long inner_height = l.page_height - page_margin - l.top;
    // A graphic's height is its width times num / den. A bitmap with as many rows as columns thus
    // prints 61 wide to 88 tall: pixels are not taken as square. `width` must not be 0, since den
    // is a divisor.
    const long long den = static_cast<long long>(width) * 61, num = static_cast<long long>(height) * 88;
    auto cell_height = [&](long long graphic_width) {
        // Adding den / 2 rounds to nearest. Room for two label lines is kept whether or not a name
        // needs both, so all rows are equally high.
        return (graphic_width * num + den / 2) / den + gap_above_name + 2 * line_step + gap_below_names;
    };
    auto graphic_width_of = [&](unsigned columns) {
        // n columns have only n - 1 gaps between them, so one gap is added to the width before
        // dividing. On A4, five columns give (184600 + 4000) / 5 - 4000 = 33720.
        return (inner_width + column_gap) / static_cast<long long>(columns) - column_gap;
    };
    unsigned columns = request.columns != 0 ? request.columns : default_columns;
    long long graphic_width = graphic_width_of(columns);
    if (request.print_width != 0) {
        graphic_width = static_cast<long long>(request.print_width);
        // With the width fixed, the columns follow: 50 mm on A4 gives 188600 / 54000 = 3. A
        // graphic too wide gives 0, which the next test catches before any height is worked out.
        columns = static_cast<unsigned>((inner_width + column_gap) / (graphic_width + column_gap));
        if (columns == 0 || rows_that_fit(inner_height, cell_height(graphic_width)) == 0) {
            error = "a graphic " + length_text(request.print_width) + " wide does not fit a page inside its margins";
            return false;
        }
    } else if (request.per_page != 0) {
        // Tries the fewest columns first, since fewer columns mean larger graphics. With a square
        // bitmap on A4, a request for 9 finds 6 places in three columns and 12 in four, and stops
        // at four.
        for (columns = 1;; ++columns) {
            graphic_width = graphic_width_of(columns);
            if (static_cast<long long>(columns) * rows_that_fit(inner_height, cell_height(graphic_width)) >=
                static_cast<long long>(request.per_page))
                break;
            if (columns == max_columns) {
                error = "at most " +
                        std::to_string(static_cast<long long>(columns) *
                                       rows_that_fit(inner_height, cell_height(graphic_width))) +
                        " graphics fit a page";
                return false;
            }
        }
    }
    l.columns = columns;
    l.graphic_width = graphic_width;
    // Must round as cell_height does, or the graphic and the space kept for it would differ.
    l.graphic_height = (graphic_width * num + den / 2) / den;
    l.cell_width = graphic_width + column_gap;
    l.cell_height = cell_height(graphic_width);
    l.first_baseline = l.graphic_height + gap_above_name + text_size * 718 / 1000;
    // Three quarters of the gap may be used by a label, which leaves 1000 micrometres between full
    // labels of neighbouring columns.
    l.label_width = l.cell_width - column_gap / 4;
    l.rows = static_cast<unsigned>(rows_that_fit(inner_height, l.cell_height));
    l.per_page = l.rows * l.columns;
    // The columns found may hold more than was asked. For 9 in four columns, the 12 places are cut
    // to 9 and the rows become (9 + 3) / 4 = 3, the last one partly filled.
    if (request.per_page != 0 && l.per_page > request.per_page) {
        l.per_page = request.per_page;
        l.rows = (request.per_page + l.columns - 1) / l.columns;
    }
    // The columns centred between the margins.
    l.left = (l.page_width - (static_cast<long long>(l.columns) * l.cell_width - column_gap)) / 2;
    // The last column has no gap after it, so one is taken off the total. Three columns of 50 mm
    // take 158000 on A4 and start at 26000.
    return true;
}

unsigned page_count(const PageLayout& l, unsigned count)
{
    // Division rounded up: 21 graphics at 20 a page need 2 pages.
    return count == 0 ? 1 : (count + l.per_page - 1) / l.per_page;
}

void slot_corner(const PageLayout& l, unsigned slot, long long& x, long long& y)
{
    // Slots run along a row first, then down: with five columns, slot 7 is the third place in the
    // second row.
    x = l.left + static_cast<long long>(slot % l.columns) * l.cell_width;
    y = l.top + static_cast<long long>(slot / l.columns) * l.cell_height;
}

long long text_width(const std::string& text, long long font)
{
    long long sum = 0;
    for (std::size_t at = 0; at < text.size(); at += sequence_length(text, at))
        sum += letter_width(text, at);
    // Rounded up, so that a width compared with the room available is not understated.
    return (sum * font + 999) / 1000;
}

std::string fitted(const std::string& text, long long width, long long font)
{
    // Tested before room is set aside for the dots, so a text that just fits is left whole.
    if (text_width(text, font) <= width)
        return text;
    const long long dots = text_width("...", font);
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size(); at += sequence_length(text, at)) {
        std::size_t next = at + sequence_length(text, at);
        if (text_width(text.substr(0, next), font) + dots > width)
            break;
        end = next;
    }
    // When not even one letter fits beside the dots, `end` is 0 and the dots are returned alone,
    // even if they are wider than `width`.
    return text.substr(0, end) + "...";
}

std::vector<std::string> label_lines(const std::string& text, long long width, long long font)
{
    if (text_width(text, font) <= width)
        return {text};
    // The longest start that fits, back to its last space if it has one.
    std::size_t end = 0, space = 0;
    for (std::size_t at = 0; at < text.size(); at += sequence_length(text, at)) {
        std::size_t next = at + sequence_length(text, at);
        if (text_width(text.substr(0, next), font) > width)
            break;
        end = next;
        if (text[at] == ' ')
            space = at;
    }
    // A space at the very start is not a break, as it would leave the first line empty.
    if (space > 0)
        end = space;
    // Takes one whole letter even if it is too wide, so that the first line is not empty.
    if (end == 0)
        end = sequence_length(text, 0);
    // The space at the break is dropped, or the second line would be centred with a blank in
    // front.
    std::size_t rest = end < text.size() && text[end] == ' ' ? end + 1 : end;
    return {text.substr(0, end), fitted(text.substr(rest), width, font)};
}

std::string page_text(unsigned page, unsigned pages)
{
    return "Page " + std::to_string(page) + " of " + std::to_string(pages);
}

}  // namespace cardtools
