#include "deflate.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace card {

namespace {

// The hot finders inlined into the parse, where the compiler allows it.
#if defined(__GNUC__)
#define always_inline [[gnu::always_inline]] inline
#else
#define always_inline inline
#endif

// ---- The format's tables (RFC 1951, 3.2.5) ----------------------------------
//
// Lengths 3 to 258 are the codes 257 to 285, distances 1 to 32768 the codes
// 0 to 29, each code followed by the extra bits that pick the value within
// its range.

constexpr unsigned length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr unsigned length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr unsigned distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr unsigned end_of_block = 256;
constexpr unsigned literal_codes = 286;  // 0-255 literals, 256 end, 257-285 lengths
constexpr unsigned distance_codes = 30;
constexpr unsigned max_match = 258;
constexpr unsigned min_match = 3;

struct CodeTables {
    std::uint8_t length_code[max_match + 1];  // length -> code - 257
    std::uint8_t distance_low[256];           // distance - 1 below 256 -> code
    std::uint8_t distance_high[256];          // (distance - 1) >> 7 from 256 on -> code
};

constexpr CodeTables make_code_tables()
{
    CodeTables t{};
    for (unsigned c = 0; c < 29; ++c)
        for (unsigned l = length_base[c]; l < length_base[c] + (1u << length_extra[c]) && l <= max_match; ++l)
            t.length_code[l] = static_cast<std::uint8_t>(c);  // 258 ends on code 285, after 284's range
    for (unsigned c = 0; c < 30; ++c)
        for (unsigned d = distance_base[c]; d < distance_base[c] + (1u << distance_extra[c]); ++d) {
            if (d <= 256)
                t.distance_low[d - 1] = static_cast<std::uint8_t>(c);
            else
                t.distance_high[(d - 1) >> 7] = static_cast<std::uint8_t>(c);
        }
    return t;
}

constexpr CodeTables tables = make_code_tables();

inline unsigned distance_code(unsigned d)
{
    return d <= 256 ? tables.distance_low[d - 1] : tables.distance_high[(d - 1) >> 7];
}

// The order in which the code lengths' own code lengths are written.
constexpr std::uint8_t length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// ---- Huffman codes ------------------------------------------------------------

// The lengths of an optimal prefix code for the weights A[0..n), given in
// ascending order, replacing them: A[i] becomes the length of the code of
// the i-th lightest (Moffat and Katajainen's in-place method). n >= 2.
void minimum_redundancy(std::uint32_t* A, int n)
{
    A[0] += A[1];
    int root = 0, leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || A[root] < A[leaf]) {
            A[next] = A[root];
            A[root++] = static_cast<std::uint32_t>(next);
        } else {
            A[next] = A[leaf++];
        }
        if (leaf >= n || (root < next && A[root] < A[leaf])) {
            A[next] += A[root];
            A[root++] = static_cast<std::uint32_t>(next);
        } else {
            A[next] += A[leaf++];
        }
    }
    A[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next)
        A[next] = A[A[next]] + 1;
    int available = 1, used = 0, depth = 0;
    root = n - 2;
    int next = n - 1;
    while (available > 0) {
        while (root >= 0 && static_cast<int>(A[root]) == depth) {
            ++used;
            --root;
        }
        while (available > used) {
            A[next--] = static_cast<std::uint32_t>(depth);
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// The code lengths, at most `max_bits`, of a prefix code for the symbols
// 0..n-1 of frequencies `freq`: 0 for a symbol that does not occur. At
// least two symbols get a code (the first ones without one are added), so
// that the code is complete, as inflaters want it.
void code_lengths(const std::uint32_t* freq, unsigned n, unsigned max_bits, std::uint8_t* lengths)
{
    std::uint64_t order[literal_codes];  // frequency << 16 | symbol
    unsigned used = 0;
    for (unsigned s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (freq[s] != 0)
            order[used++] = std::uint64_t{freq[s]} << 16 | s;
    }
    for (unsigned s = 0; used < 2 && s < n; ++s)
        if (freq[s] == 0)
            order[used++] = s;  // weight 0: the extra symbol sorts first
    std::sort(order, order + used);
    std::uint32_t weight[literal_codes];
    for (unsigned i = 0; i < used; ++i)
        weight[i] = static_cast<std::uint32_t>(order[i] >> 16);
    minimum_redundancy(weight, static_cast<int>(used));

    // Codes longer than max_bits: moved to max_bits, then codes shorter are
    // made longer, one at a time, until the lengths again fill the code
    // space exactly.
    unsigned count[33] = {};
    for (unsigned i = 0; i < used; ++i)
        ++count[std::min<std::uint32_t>(weight[i], 32)];
    for (unsigned l = max_bits + 1; l <= 32; ++l) {
        count[max_bits] += count[l];
        count[l] = 0;
    }
    std::uint32_t total = 0;
    for (unsigned l = max_bits; l > 0; --l)
        total += count[l] << (max_bits - l);
    while (total != (1u << max_bits)) {
        --count[max_bits];
        for (unsigned l = max_bits - 1; l > 0; --l)
            if (count[l] != 0) {
                --count[l];
                count[l + 1] += 2;
                break;
            }
        --total;
    }
    // The longest codes to the rarest symbols.
    unsigned i = 0;
    for (unsigned l = max_bits; l > 0; --l)
        for (unsigned k = 0; k < count[l]; ++k)
            lengths[order[i++] & 0xFFFF] = static_cast<std::uint8_t>(l);
}

// The canonical codes of `lengths`, bit-reversed as deflate writes them.
void canonical_codes(const std::uint8_t* lengths, unsigned n, std::uint16_t* codes)
{
    unsigned count[16] = {};
    for (unsigned s = 0; s < n; ++s)
        ++count[lengths[s]];
    count[0] = 0;
    unsigned next[16] = {};
    unsigned code = 0;
    for (unsigned l = 1; l < 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    for (unsigned s = 0; s < n; ++s) {
        unsigned l = lengths[s];
        if (l == 0)
            continue;
        unsigned c = next[l]++, r = 0;
        for (unsigned b = 0; b < l; ++b)
            r |= ((c >> b) & 1u) << (l - 1 - b);
        codes[s] = static_cast<std::uint16_t>(r);
    }
}

// ---- Bits out, least significant first -------------------------------------------

// Eight bytes to `at`, the first the lowest.
inline void store64(std::uint8_t* at, std::uint64_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, 8);
    } else {
        for (unsigned i = 0; i < 8; ++i)
            at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Each put stores the eight bytes from `out` whole and moves on by the
// bytes it completed, so that fewer than eight bits are held between puts;
// the store runs up to seven bytes past the stream's last, which the
// writer's bound leaves room for.
struct BitWriter {
    std::uint8_t* out;
    std::uint64_t bits = 0;
    unsigned count = 0;  // at most 7 between puts

    // `value` of `n` bits, n <= 56.
    void put(std::uint64_t value, unsigned n)
    {
        bits |= value << count;
        count += n;
        store64(out, bits);
        out += count >> 3;
        bits >>= count & 56u;
        count &= 7u;
    }
    // Pads with 0 bits to a whole byte and writes it.
    void align()
    {
        if (count != 0)
            *out++ = static_cast<std::uint8_t>(bits);
        bits = 0;
        count = 0;
    }
};

// ---- The stream -----------------------------------------------------------------

struct Block {
    std::uint32_t literal_freq[literal_codes];
    std::uint32_t distance_freq[distance_codes];
};

struct Encoder {
    const RepeatedRows& in;
    DeflateWork& work;
    BitWriter bits;
    std::size_t symbols = 0;       // in work.symbols
    std::size_t block_start = 0;   // stream position where the block began
    std::size_t position = 0;      // stream position of the next byte
    std::uint32_t run_length = 0;  // a match still being lengthened
    std::uint32_t run_distance = 0;
    bool counting = false;        // blocks are measured, not written
    std::uint64_t counted = 0;    // their bits
    Block freq{};                 // of the block's symbols, counted as they come
    std::uint64_t extra = 0;      // the extra bits of its matches
};

void write_stored(Encoder& e, std::size_t from, std::size_t to, bool last)
{
    do {
        std::size_t size = std::min<std::size_t>(to - from, 65535);
        bool final_piece = last && from + size == to;
        e.bits.put(final_piece ? 1u : 0u, 3);
        e.bits.align();
        std::uint8_t* o = e.bits.out;
        o[0] = static_cast<std::uint8_t>(size);
        o[1] = static_cast<std::uint8_t>(size >> 8);
        o[2] = static_cast<std::uint8_t>(~size);
        o[3] = static_cast<std::uint8_t>(~size >> 8);
        std::memcpy(o + 4, e.in.rows + from, size);
        e.bits.out = o + 4 + size;
        from += size;
    } while (from < to);
}

void write_symbols(Encoder& e, const std::uint16_t* lcode, const std::uint8_t* llen, const std::uint16_t* dcode,
                   const std::uint8_t* dlen)
{
    // Per literal byte, and per match length (at 256 on), the code with
    // its extra bits after it (at most 20 bits), and their count above.
    std::uint32_t code_bits[256 + max_match + 1];
    for (unsigned s = 0; s < 256; ++s)
        code_bits[s] = lcode[s] | std::uint32_t{llen[s]} << 24;
    for (unsigned length = min_match; length <= max_match; ++length) {
        const unsigned lc = tables.length_code[length], ln = llen[257 + lc];
        code_bits[256 + length] = (lcode[257 + lc] | (length - length_base[lc]) << ln) | (ln + length_extra[lc]) << 24;
    }
    code_bits[256] = code_bits[257] = code_bits[258] = 0;  // no length of 0 to 2
    // Per distance code, the code and its count of bits with the extra
    // bits'.
    std::uint32_t distance_bits[distance_codes];
    for (unsigned dc = 0; dc < distance_codes; ++dc)
        distance_bits[dc] = dcode[dc] | std::uint32_t{dlen[dc]} << 16 | (dlen[dc] + distance_extra[dc]) << 24;
    BitWriter& b = e.bits;
    const std::uint32_t* symbols = e.work.symbols;
    std::size_t matches = 0;
    for (unsigned lc = 0; lc < 29; ++lc)
        matches += e.freq.literal_freq[257 + lc];
    if (matches * 8 < e.symbols) {
        // Mostly literals, whose branch is then foreseen: two in one put
        // where they come together (at most 30 bits).
        for (std::size_t i = 0; i < e.symbols; ++i) {
            const std::uint32_t s = symbols[i];
            if (s < 256) {
                const std::uint32_t t = i + 1 < e.symbols ? symbols[i + 1] : end_of_block;
                if (t < 256) {
                    b.put(lcode[s] | std::uint32_t{lcode[t]} << llen[s], llen[s] + llen[t]);
                    ++i;
                } else {
                    b.put(lcode[s], llen[s]);
                }
                continue;
            }
            const std::uint32_t cb = code_bits[256 + (s & 511)], cn = cb >> 24;
            const std::uint32_t db = distance_bits[(s >> 24) & 31u];
            const std::uint64_t dv = (db & 0xFFFFu) | std::uint64_t{(s >> 9) & 0x7FFFu} << ((db >> 16) & 0xFFu);
            b.put((cb & 0xFFFFFFu) | dv << cn, cn + (db >> 24));
        }
        b.put(lcode[end_of_block], llen[end_of_block]);
        return;
    }
    for (std::size_t i = 0; i < e.symbols; ++i) {
        // A literal and a match the same way, without a branch that the
        // mix of the two would mispredict: a literal's distance bits are
        // masked off.
        const std::uint32_t s = symbols[i];
        const std::uint32_t is_match = s >> 31;
        const std::uint64_t match_mask = 0 - std::uint64_t{is_match};
        const std::uint32_t cb = code_bits[(s & 511) + (is_match << 8)], cn = cb >> 24;
        const std::uint32_t db = distance_bits[(s >> 24) & 31u];
        const std::uint64_t dv = (db & 0xFFFFu) | std::uint64_t{(s >> 9) & 0x7FFFu} << ((db >> 16) & 0xFFu);
        b.put((cb & 0xFFFFFFu) | ((dv << cn) & match_mask),
              cn + static_cast<unsigned>((db >> 24) & match_mask));
    }
    b.put(lcode[end_of_block], llen[end_of_block]);
}

// Writes the block of the symbols gathered, in the smallest of its three
// forms.
void flush_block(Encoder& e, bool last)
{
    Block& f = e.freq;
    const std::uint64_t extra = e.extra;
    f.literal_freq[end_of_block] = 1;

    // Dynamic codes and their header.
    std::uint8_t llen[literal_codes], dlen[distance_codes];
    code_lengths(f.literal_freq, literal_codes, 15, llen);
    code_lengths(f.distance_freq, distance_codes, 15, dlen);
    unsigned hlit = literal_codes, hdist = distance_codes;
    while (hlit > 257 && llen[hlit - 1] == 0)
        --hlit;
    while (hdist > 1 && dlen[hdist - 1] == 0)
        --hdist;
    std::uint8_t lengths[literal_codes + distance_codes];
    std::memcpy(lengths, llen, hlit);
    std::memcpy(lengths + hlit, dlen, hdist);
    const unsigned total = hlit + hdist;
    // The lengths run-length coded: 16 repeats the last length 3 to 6
    // times, 17 gives 3 to 10 zeros, 18 gives 11 to 138.
    std::uint16_t rle[literal_codes + distance_codes];  // symbol | extra value << 5
    unsigned rle_count = 0;
    std::uint32_t cl_freq[19] = {};
    for (unsigned i = 0; i < total;) {
        unsigned l = lengths[i], run = 1;
        while (i + run < total && lengths[i + run] == l)
            ++run;
        i += run;
        if (l == 0) {
            while (run >= 11) {
                unsigned n = std::min(run, 138u);
                rle[rle_count++] = static_cast<std::uint16_t>(18 | (n - 11) << 5);
                ++cl_freq[18];
                run -= n;
            }
            if (run >= 3) {
                rle[rle_count++] = static_cast<std::uint16_t>(17 | (run - 3) << 5);
                ++cl_freq[17];
                run = 0;
            }
        } else {
            rle[rle_count++] = static_cast<std::uint16_t>(l);
            ++cl_freq[l];
            --run;
            while (run >= 3) {
                unsigned n = std::min(run, 6u);
                rle[rle_count++] = static_cast<std::uint16_t>(16 | (n - 3) << 5);
                ++cl_freq[16];
                run -= n;
            }
        }
        for (; run > 0; --run) {
            rle[rle_count++] = static_cast<std::uint16_t>(l);
            ++cl_freq[l];
        }
    }
    std::uint8_t cl_len[19];
    code_lengths(cl_freq, 19, 7, cl_len);
    unsigned hclen = 19;
    while (hclen > 4 && cl_len[length_order[hclen - 1]] == 0)
        --hclen;
    std::uint64_t dynamic_bits = 3 + 5 + 5 + 4 + 3 * hclen + extra;
    for (unsigned s = 0; s < 19; ++s)
        dynamic_bits += std::uint64_t{cl_freq[s]} * cl_len[s];
    dynamic_bits += 2 * std::uint64_t{cl_freq[16]} + 3 * std::uint64_t{cl_freq[17]} + 7 * std::uint64_t{cl_freq[18]};
    std::uint64_t fixed_bits = 3 + extra;
    for (unsigned s = 0; s < literal_codes; ++s) {
        dynamic_bits += std::uint64_t{f.literal_freq[s]} * llen[s];
        fixed_bits += std::uint64_t{f.literal_freq[s]} * (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
    }
    for (unsigned s = 0; s < distance_codes; ++s) {
        dynamic_bits += std::uint64_t{f.distance_freq[s]} * dlen[s];
        fixed_bits += std::uint64_t{f.distance_freq[s]} * 5;
    }
    const std::size_t span = e.position - e.block_start;
    const std::uint64_t stored_bits = 8 * (span + 5 * (span / 65535 + 1)) + 7;

    if (e.counting) {
        e.counted += std::min({stored_bits, fixed_bits, dynamic_bits});
    } else if (stored_bits < dynamic_bits && stored_bits < fixed_bits) {
        write_stored(e, e.block_start, e.position, last);
    } else if (fixed_bits <= dynamic_bits) {
        std::uint8_t fl[288], fd[32];
        std::uint16_t fc[288], fdc[32];
        for (unsigned s = 0; s < 288; ++s)
            fl[s] = static_cast<std::uint8_t>(s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
        std::memset(fd, 5, sizeof fd);
        canonical_codes(fl, 288, fc);
        canonical_codes(fd, 32, fdc);
        e.bits.put(last ? 3u : 2u, 3);  // BFINAL, BTYPE 01
        write_symbols(e, fc, fl, fdc, fd);
    } else {
        std::uint16_t lcode[literal_codes] = {}, dcode[distance_codes] = {}, cl_code[19] = {};
        canonical_codes(llen, literal_codes, lcode);
        canonical_codes(dlen, distance_codes, dcode);
        canonical_codes(cl_len, 19, cl_code);
        BitWriter& b = e.bits;
        b.put(last ? 5u : 4u, 3);  // BFINAL, BTYPE 10
        b.put(hlit - 257, 5);
        b.put(hdist - 1, 5);
        b.put(hclen - 4, 4);
        for (unsigned i = 0; i < hclen; ++i)
            b.put(cl_len[length_order[i]], 3);
        for (unsigned i = 0; i < rle_count; ++i) {
            unsigned s = rle[i] & 31u, v = rle[i] >> 5;
            b.put(cl_code[s], cl_len[s]);
            if (s == 16)
                b.put(v, 2);
            else if (s == 17)
                b.put(v, 3);
            else if (s == 18)
                b.put(v, 7);
        }
        write_symbols(e, lcode, llen, dcode, dlen);
    }
    e.symbols = 0;
    e.block_start = e.position;
    e.freq = Block{};
    e.extra = 0;
}

void push_symbol(Encoder& e, std::uint32_t symbol, std::size_t covered)
{
    if (e.symbols == deflate_block_symbols)
        flush_block(e, false);
    e.work.symbols[e.symbols++] = symbol;
    e.position += covered;
}

// A match of `length` at `distance`, whose code is `dc`, as a symbol: the
// top bit set, then the distance's code, its extra bits' value and the
// length, so that writing it looks nothing up but its codes.
void push_match(Encoder& e, unsigned dc, std::uint32_t distance, std::uint32_t length)
{
    const unsigned lc = tables.length_code[length];
    push_symbol(e, 1u << 31 | dc << 24 | (distance - distance_base[dc]) << 9 | length, length);
    ++e.freq.literal_freq[257 + lc];
    ++e.freq.distance_freq[dc];
    e.extra += length_extra[lc] + distance_extra[dc];
}

// Writes the match being lengthened, in pieces of 3 to 258 bytes.
void end_run(Encoder& e)
{
    std::uint32_t left = e.run_length;
    const std::uint32_t d = e.run_distance;
    e.run_length = 0;
    if (left == 0)
        return;
    const unsigned dc = distance_code(d);
    while (left >= min_match) {
        std::uint32_t n = left;
        if (n > max_match)
            n = left - max_match < min_match ? left - min_match : max_match;
        push_match(e, dc, d, n);
        left -= n;
    }
    // Fewer than three bytes after the last piece (only a run that was
    // short to begin with): literals, read where they stand.
    for (; left > 0; --left) {
        const std::uint8_t byte = e.in.rows[e.position];
        push_symbol(e, byte, 1);
        ++e.freq.literal_freq[byte];
    }
}

inline void literal(Encoder& e, std::uint8_t byte)
{
    if (e.run_length != 0)
        end_run(e);
    if (e.symbols == deflate_block_symbols)
        flush_block(e, false);
    e.work.symbols[e.symbols++] = byte;
    ++e.freq.literal_freq[byte];
    ++e.position;
}

// `n` literals, the bytes at `bytes`.
always_inline void literals(Encoder& e, const std::uint8_t* bytes, std::size_t n)
{
    if (e.run_length != 0)
        end_run(e);
    while (n > 0) {
        if (e.symbols == deflate_block_symbols)
            flush_block(e, false);
        const std::size_t k = std::min(n, deflate_block_symbols - e.symbols);
        for (std::size_t i = 0; i < k; ++i) {
            e.work.symbols[e.symbols + i] = bytes[i];
            ++e.freq.literal_freq[bytes[i]];
        }
        e.symbols += k;
        e.position += k;
        bytes += k;
        n -= k;
    }
}

// Where nothing has matched for a long way (noise), the bytes after a miss
// go out as literals unsearched: one more for every 64 misses in a row, up
// to 15, within the first copy that ends at `first_end`.
always_inline void skip_after_misses(Encoder& e, const std::uint8_t* v, std::size_t& p, std::size_t first_end,
                                     std::size_t misses, std::size_t& literal_bytes)
{
    if (misses < 64)
        return;
    const std::size_t skip = std::min<std::size_t>({misses / 64, 15, first_end - p});
    literals(e, v + p, skip);
    p += skip;
    literal_bytes += skip;
}

// A match: joined to the one before when it has the same distance, since
// every byte of both is then the byte `distance` before it.
void match(Encoder& e, std::uint32_t length, std::uint32_t distance)
{
    if (e.run_length != 0 && e.run_distance != distance)
        end_run(e);
    e.run_distance = distance;
    e.run_length += length;
}

inline std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit)
{
    std::size_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y)
            return n + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);  // little-endian
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

// Four bytes as one number, the first in the low bits.
inline std::uint32_t load32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The chains' hash of six bytes: three pixels of the true shape, so that
// a candidate rarely matches for less than that.
inline std::uint32_t hash6(const std::uint8_t* p)
{
    const std::uint64_t x = load32(p) | std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40;
    return static_cast<std::uint32_t>((x * 0x9E3779B97F4A7C15ull) >> (64 - deflate_hash_bits));
}

// The hash of four bytes, of the table of short matches.
inline std::uint32_t hash4(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>((std::uint64_t{load32(p)} * 0x9E3779B97F4A7C15ull) >> (64 - deflate_short_bits));
}

// The same of the first six of eight bytes that may all be read, in one
// load (little-endian, as common_length).
inline std::uint32_t hash6_of8(const std::uint8_t* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return static_cast<std::uint32_t>(((x << 16) * 0x9E3779B97F4A7C15ull) >> (64 - deflate_hash_bits));
}

constexpr unsigned max_chain = 4;      // candidates tried per position
constexpr unsigned every_max_chain = 48;  // the same where every position is in the chains
constexpr std::size_t near_end = 4;      // a candidate this near a first copy's end is tried at its own first copy too
constexpr std::size_t nice_length = 64;  // a match this long is taken at once
constexpr std::size_t lazy_length = 32;  // a shorter one waits to see if the next byte starts a longer one
constexpr std::size_t near_lazy_length = 5;  // the same in the near parse, where a longer one rarely comes
constexpr std::size_t max_insert = 32;   // a longer match's positions are not hashed
constexpr std::size_t last_copy_searched = 32;  // bytes at the end of a row's last copy searched

constexpr int accept_worth = 12;        // a match worth less is written as literals
// The near parse is measured against the chains' where the far matches
// it passed by cover this many times the bytes it wrote as literals.
constexpr std::size_t far_share = 6;
constexpr std::size_t probe_every = 4;    // units
constexpr std::size_t probe_length = 64;  // the most bytes of a far match counted
// Streams this small are measured both ways whatever the near parse saw.
constexpr std::size_t always_measured = 16384;

std::uint32_t adler_mod(std::uint64_t v) { return static_cast<std::uint32_t>(v % 65521u); }

struct Found {
    std::size_t length;
    std::uint32_t distance;
};

// What a match saves, roughly, in bits: a literal byte of these pictures
// costs some 6, and a distance costs the more extra bits the further it
// reaches.
inline int worth(std::size_t length, std::uint32_t distance)
{
    return 6 * static_cast<int>(length) - static_cast<int>(std::bit_width(distance));
}

// The bits of each symbol in the code of a parse before, which a parse
// after it weighs its matches by (in eighths of a bit).
struct Prices {
    int literal;                            // a literal, on average
    std::uint8_t length[max_match + 1];     // a length's code and extra bits
    std::uint8_t distance[distance_codes];  // a distance's code and extra bits
};

// The prices of the code of the block's symbols: a symbol that did not
// occur costs as much as the longest code.
void price_block(const Block& f, Prices& prices)
{
    std::uint8_t llen[literal_codes], dlen[distance_codes];
    code_lengths(f.literal_freq, literal_codes, 15, llen);
    code_lengths(f.distance_freq, distance_codes, 15, dlen);
    std::uint64_t bits = 0, count = 0;
    for (unsigned b = 0; b < 256; ++b) {
        bits += std::uint64_t{f.literal_freq[b]} * llen[b];
        count += f.literal_freq[b];
    }
    prices.literal = count == 0 ? 8 * 8 : static_cast<int>(8 * bits / count);
    for (unsigned n = min_match; n <= max_match; ++n) {
        const unsigned lc = tables.length_code[n];
        prices.length[n] = static_cast<std::uint8_t>((llen[257 + lc] == 0 ? 15 : llen[257 + lc]) + length_extra[lc]);
    }
    for (unsigned dc = 0; dc < distance_codes; ++dc)
        prices.distance[dc] = static_cast<std::uint8_t>((dlen[dc] == 0 ? 15 : dlen[dc]) + distance_extra[dc]);
}

// The match finder over the stream, which `rows` holds whole. Every
// position is tried against the byte before (runs) and the row above. In
// the chains' parse, the starts of the units of first copies (or every
// position but those inside runs, `every`) are also looked up in hash
// chains of the earlier ones. In the near parse, the
// unit before is tried as well (runs of a widened byte), and a unit where
// nothing near matches is looked up in a table of one entry per hash
// (the last such unit); what that would have found is counted in
// `far_seen`, the sign that a search of the chains may pay.
struct Finder {
    const std::uint8_t* v;    // the stream
    std::size_t size;         // its bytes
    std::size_t row_size;
    std::size_t skipped;      // (repeat - 1) * row_size: the copies after a first copy
    DeflateWork& work;
    std::uint32_t base;
    std::size_t step;
    std::size_t hashed = 0;     // positions below this are in the chains
    // The chains hold every position of the first copies but those inside
    // a run (the six bytes from it the same as the byte before), not the
    // units' starts alone: a mark's second widened byte then finds the
    // same byte, and the background after it, wherever it was, whatever
    // the byte before it.
    bool every = false;
    // Where set, the chains' parse weighs its matches by these prices, not
    // by worth().
    const Prices* prices = nullptr;
    std::size_t far_seen = 0;

    // What a match saves: worth(), or in eighths of a bit where priced.
    int value(std::size_t length, std::uint32_t distance) const
    {
        if (prices == nullptr)
            return worth(length, distance);
        if (length < min_match)
            return 0;
        return static_cast<int>(length) * prices->literal -
               8 * (prices->length[length] + prices->distance[distance_code(distance)]);
    }

    // Whether p, a position of the row's copies searched, starts a unit:
    // the units start at the row's first byte when a unit is a byte, else
    // after the row's filter byte.
    bool unit_start(std::size_t p, std::size_t start) const
    {
        if (step == 1)
            return true;
        if (p <= start)
            return false;
        const std::size_t d = p - start - 1;
        return (step & (step - 1)) == 0 ? (d & (step - 1)) == 0 : d % step == 0;
    }

    // Whether p, a position of a first copy, goes into the chains.
    bool chained(std::size_t p, std::size_t start) const
    {
        if (!every)
            return unit_start(p, start);
        return p == 0 || std::memcmp(v + p - 1, v + p, 6) != 0;
    }

    // Puts position p (of a first copy) into the chains (their parse alone).
    void insert(std::size_t p, std::size_t start)
    {
        if (p < hashed || p + 6 > size || !chained(p, start))
            return;
        std::uint32_t& head = work.head[hash6(v + p)];
        work.prev[(base + p) & (deflate_window - 1)] = head;
        head = static_cast<std::uint32_t>(base + p);
        if (every)
            work.short_head[hash4(v + p)] = static_cast<std::uint32_t>(base + p);
        hashed = p + 1;
    }

    // The position of the copy of `candidate` (a position of a first copy,
    // plus base) nearest to p.
    std::size_t nearest_copy(std::uint32_t candidate, std::size_t p, std::size_t row_start, bool last_copy) const
    {
        std::size_t q = candidate - base;
        if (q < row_start)
            q += skipped;  // the row's last copy
        else if (last_copy)  // the copy of this row nearest p
            q += q - row_start < p - (row_start + skipped) ? skipped : skipped - row_size;
        return q;
    }

    // The match at `distance` in place of `best` where it is longer and,
    // when `weighed`, worth more; compared at length only when its first
    // three bytes are the same.
    always_inline void try_distance(std::size_t p, std::uint32_t here, std::size_t distance, std::size_t limit,
                                    bool weighed, Found& best) const
    {
        if (((here ^ load32(v + p - distance)) & 0xFFFFFFu) != 0)
            return;
        std::size_t n = common_length(v + p, v + p - distance, limit);
        if (n > best.length &&
            (!weighed || worth(n, static_cast<std::uint32_t>(distance)) > worth(best.length, best.distance)))
            best = {n, static_cast<std::uint32_t>(distance)};
    }

    // The longest match at p, a position of the first copy of the row that
    // starts at `row_start`, within `limit` bytes, each candidate at its
    // copy nearest to p. Puts p into the chains.
    template <bool with_chains>
    always_inline Found find(std::size_t p, std::size_t row_start, std::size_t limit)
    {
        return find<with_chains>(p, row_start, limit, false);
    }

    // The same for a position of the end of a row's last copy, which goes
    // into no chain.
    template <bool with_chains>
    Found find_in_last_copy(std::size_t p, std::size_t row_start, std::size_t limit)
    {
        return find<with_chains>(p, row_start, limit, true);
    }

    // The near distances alone: the byte before, the row above and the
    // unit before.
    always_inline Found near(std::size_t p, std::size_t limit) const
    {
        Found best{0, 0};
        if (p + 4 > size) {
            for (std::size_t d : {std::size_t{1}, row_size, step})
                if (d != 0 && d <= p && d <= deflate_window) {
                    std::size_t n = common_length(v + p, v + p - d, limit);
                    if (n > best.length)
                        best = {n, static_cast<std::uint32_t>(d)};
                }
            return best;
        }
        const std::uint32_t here = load32(v + p);
        if (p >= 1)
            try_distance(p, here, 1, limit, false, best);
        if (p >= row_size && row_size <= deflate_window && best.length < limit)
            try_distance(p, here, row_size, limit, false, best);
        if (step > 1 && p >= step && best.length < limit)
            try_distance(p, here, step, limit, true, best);
        return best;
    }

    // Where the near parse (units of one or two bytes, so that
    // step * probe_every is a power of two) writes the literal at p, of a
    // unit of a first copy: the far match the table holds, counted in
    // far_seen. The table is looked up at one unit in `probe_every` alone,
    // which tells as much at a quarter of the cost, and only its first
    // quarter is used, which stays in the nearest cache.
    void probe(std::size_t p, std::size_t row_start, std::size_t limit)
    {
        if (((p - row_start - 1) & (step * probe_every - 1)) != 0 || p + 8 > size)
            return;  // (p - row_start - 1 wraps round at the row's filter byte)
        std::uint32_t& head = work.head[hash6_of8(v + p) >> 2];
        const std::uint32_t candidate = head;
        head = static_cast<std::uint32_t>(base + p);
        if (candidate < base || candidate >= base + p)
            return;  // none, or an earlier picture's
        const std::size_t q = nearest_copy(candidate, p, row_start, false);
        if (p - q <= deflate_window && load32(v + q) == load32(v + p))
            far_seen += common_length(v + p, v + q, std::min(limit, probe_length));
    }

    template <bool chains>
    always_inline Found find(std::size_t p, std::size_t row_start, std::size_t limit, bool last_copy)
    {
        if constexpr (!chains) {
            Found best = near(p, limit);
            if (!last_copy && best.length < min_match)
                probe(p, row_start, limit);
            return best;
        }
        Found best{0, 0};
        const bool row_back = p >= row_size && row_size <= deflate_window;
        if (p + 6 > size) {
            // The last bytes: the near distances alone.
            if (p >= 1)
                best = {common_length(v + p, v + p - 1, limit), 1};
            if (row_back) {
                std::size_t n = common_length(v + p, v + p - row_size, limit);
                if (n > best.length)
                    best = {n, static_cast<std::uint32_t>(row_size)};
            }
            return best;
        }
        const std::uint32_t here = load32(v + p);
        if (p >= 1)
            try_distance(p, here, 1, limit, false, best);
        if (row_back && best.length < limit)
            try_distance(p, here, row_size, limit, false, best);
        if (!last_copy && (p < hashed || !chained(p, row_start)))
            return best;
        std::uint32_t& head = work.head[hash6(v + p)];
        std::uint32_t candidate = head;
        std::uint32_t short_candidate = 0;
        if (every) {
            std::uint32_t& h4 = work.short_head[hash4(v + p)];
            short_candidate = h4;
            if (!last_copy)
                h4 = static_cast<std::uint32_t>(base + p);
        }
        if (!last_copy) {
            work.prev[(base + p) & (deflate_window - 1)] = candidate;
            head = static_cast<std::uint32_t>(base + p);
            hashed = p + 1;
        }
        std::uint32_t newest = static_cast<std::uint32_t>(base + p);
        for (unsigned tries = every ? every_max_chain : max_chain; tries > 0 && best.length < nice_length && best.length < limit; --tries) {
            // None, an earlier picture's, or an entry the ring has reused.
            if (candidate < base || candidate >= newest)
                break;
            newest = candidate;
            const std::size_t source = candidate - base;
            const std::size_t q = nearest_copy(candidate, p, row_start, last_copy);
            std::size_t distance = p - q;
            if (distance > deflate_window)
                break;
            candidate = work.prev[candidate & (deflate_window - 1)];
            std::size_t n = 0;
            if (load32(v + q) == here)
                n = common_length(v + p, v + q, limit);
            else if (!every)
                continue;
            // A match from an earlier row's last copy that reaches the end
            // of this first copy, or a candidate a few bytes before its
            // end: from the same row's first copy instead, it may run on
            // through the copies of both rows, and on.
            if (every && q != source && !last_copy && p + std::max(n, near_end) >= row_start + row_size &&
                distance + skipped <= deflate_window) {
                const std::size_t n_first = common_length(v + p, v + source, limit);
                if (n_first > n) {
                    n = n_first;
                    distance += skipped;
                }
            }
            if (n > best.length && n >= min_match && value(n, static_cast<std::uint32_t>(distance)) > value(best.length, best.distance)) {
                best.length = n;
                best.distance = static_cast<std::uint32_t>(distance);
            }
        }
        // Nothing as long as the chains' hash: the last position of the
        // same four bytes, at its copy nearest p and at its first copy.
        if (every && best.length < 6 && short_candidate >= base && short_candidate < base + p) {
            const std::size_t source = short_candidate - base;
            const std::size_t q = nearest_copy(short_candidate, p, row_start, last_copy);
            for (std::size_t from : {q, source}) {
                if (p - from > deflate_window || (from == source && q == source))
                    continue;
                const std::size_t n = common_length(v + p, v + from, limit);
                const std::uint32_t distance = static_cast<std::uint32_t>(p - from);
                if (n > best.length && n >= min_match && value(n, distance) > value(best.length, best.distance))
                    best = {n, distance};
            }
        }
        return best;
    }
};

// ---- The near parse's first copies ------------------------------------------------
//
// The near distances of 64 positions at once: for each distance, a bit a
// position, set where its byte differs from the byte that far back, so
// that the length of a match is the count of clear bits from its start
// and a stretch with no match of three bytes at any of them is a run of
// literals, found by word compares rather than a byte at a time.

// Bit i set where byte i of the eight at `a` differs from byte i at `b`.
inline unsigned differing_bytes(const std::uint8_t* a, const std::uint8_t* b)
{
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    x ^= y;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t high = (((x & low7) + low7) | x) & ~low7;  // each nonzero byte's top bit
    return static_cast<unsigned>(((high >> 7) * 0x0102040810204080ull) >> 56);  // gathered (little-endian)
}

struct NearWindow {
    std::size_t at = 0;           // the first of the 64 positions
    std::uint64_t differs[3]{};   // per distance: the byte before, the row above, the unit before
    std::uint64_t starts = 0;     // where a match of three bytes starts at one of them (bits 0 to 61)
    std::size_t distance[3]{};    // 0 where the distance is not tried

    // The window from `from`, of stream `v` of `size` bytes. A distance
    // reaches no position before it, nor any from `size` on.
    void fill(const std::uint8_t* v, std::size_t size, std::size_t from)
    {
        at = from;
        starts = 0;
        const std::size_t farthest = std::max({distance[0], distance[1], distance[2]});
        if (from >= farthest && from + 64 <= size) {
            // Every byte compared is in the stream: words alone.
            for (unsigned k = 0; k < 3; ++k) {
                std::uint64_t m = ~std::uint64_t{0};
                if (distance[k] != 0) {
                    m = 0;
                    const std::uint8_t* a = v + from;
                    const std::uint8_t* b = a - distance[k];
                    for (unsigned g = 0; g < 64; g += 8)
                        m |= std::uint64_t{differing_bytes(a + g, b + g)} << g;
                }
                differs[k] = m;
                starts |= ~(m | m >> 1 | m >> 2);
            }
            starts &= ~std::uint64_t{0} >> 2;
            return;
        }
        for (unsigned k = 0; k < 3; ++k) {
            const std::size_t d = distance[k];
            std::uint64_t m = ~std::uint64_t{0};
            if (d != 0) {
                m = 0;
                for (unsigned g = 0; g < 64; g += 8) {
                    const std::size_t q = from + g;
                    std::uint64_t bits = 0;
                    if (q >= d && q + 8 <= size) {
                        bits = differing_bytes(v + q, v + q - d);
                    } else {
                        for (unsigned i = 0; i < 8; ++i)
                            if (q + i < d || q + i >= size || v[q + i] != v[q + i - d])
                                bits |= 1u << i;
                    }
                    m |= bits << g;
                }
            }
            differs[k] = m;
            starts |= ~(m | m >> 1 | m >> 2);
        }
        starts &= ~std::uint64_t{0} >> 2;  // bits 62 and 63 would need positions past the window
    }

    // The length of the match at p (a position of the window) at distance
    // k, within `limit` bytes: the clear bits from p, and past the window,
    // the bytes compared.
    std::size_t length(const std::uint8_t* v, std::size_t p, unsigned k, std::size_t limit) const
    {
        const unsigned off = static_cast<unsigned>(p - at);
        const std::uint64_t m = differs[k] >> off;
        if (m != 0)
            return std::min<std::size_t>(static_cast<std::size_t>(std::countr_zero(m)), limit);
        // Every position to the window's end matches, so all are in the
        // stream.
        const std::size_t n = 64 - off;
        if (n >= limit)
            return limit;
        const std::size_t end = at + 64;
        return n + common_length(v + end, v + end - distance[k], limit - n);
    }

    // What Finder::near finds at p: the longest match of three bytes or
    // more, the byte before first, then the row above, then the unit
    // before (a distance not tried has every bit set: length 0).
    Found near(const std::uint8_t* v, std::size_t p, std::size_t limit) const
    {
        const std::size_t n0 = length(v, p, 0, limit), n1 = length(v, p, 1, limit), n2 = length(v, p, 2, limit);
        Found best{n0 >= min_match ? n0 : 0, 1};
        if (n1 >= min_match && n1 > best.length)
            best = {n1, static_cast<std::uint32_t>(distance[1])};
        if (n2 >= min_match && n2 > best.length)
            best = {n2, static_cast<std::uint32_t>(distance[2])};
        return best;
    }
};

// The near parse of a first copy, [p, first_end) of the row that starts
// at `row_start`: at each position the longest match at a near distance
// (Finder::near), taken, or after one shorter than near_lazy_length
// passed by for a longer one a byte on, or a literal, the table probed
// where nothing near matched, and after many misses bytes skipped, as the
// chains' loop in `parse` does with its finder; the window's bits stand
// in for the byte compares, and a stretch of literals is pushed whole.
// `misses` and `literal_bytes` go on from row to row.
void near_first_copy(Encoder& e, Finder& finder, std::size_t& p, std::size_t row_start, std::size_t first_end,
                     std::size_t& misses, std::size_t& literal_bytes)
{
    const std::uint8_t* v = finder.v;
    const std::size_t size = finder.size;
    const std::size_t probe_mask = finder.step * probe_every - 1;
    NearWindow w;
    w.at = ~std::size_t{0};  // nothing yet
    w.distance[0] = 1;
    w.distance[1] = finder.row_size <= deflate_window ? finder.row_size : 0;
    w.distance[2] = finder.step > 1 ? finder.step : 0;
    // The window reaches a position and the next, and three bytes from it.
    const auto in_window = [&w](std::size_t q) { return q >= w.at && q - w.at <= 61; };
    bool carried = false;  // `next` is the match at p, found a step before
    Found next{0, 0};
    while (p < first_end) {
        const std::size_t limit = std::min<std::size_t>(size - p, max_match);
        Found here = next;
        if (!carried) {
            // Outside the window, a position is searched as Finder::near
            // does; the window is filled only where that finds nothing,
            // and literals may follow, but for the one at a time after
            // many misses.
            bool found = false;
            if (!in_window(p + 1)) {
                here = finder.near(p, limit);
                found = here.length >= min_match || misses >= 63;
                if (!found)
                    w.fill(v, size, p);
                else if (here.length < min_match)
                    finder.probe(p, row_start, limit);
            }
            if (!found) {
                const unsigned off = static_cast<unsigned>(p - w.at);
                const std::uint64_t starts = w.starts >> off;
                if ((starts & 1) == 0) {
                    // Literals up to the next match of three bytes, the
                    // window's end or the copy's; after 63 misses in a row,
                    // one at a time, as then a miss skips bytes.
                    std::size_t n = std::min<std::size_t>(
                        {starts != 0 ? static_cast<std::size_t>(std::countr_zero(starts)) : 64, 62 - off, first_end - p});
                    n = misses >= 63 ? 1 : std::min(n, 63 - misses);
                    // Each found nothing near: the table is probed.
                    for (std::size_t q = p + ((row_start + 1 - p) & probe_mask); q < p + n; q += probe_mask + 1)
                        finder.probe(q, row_start, std::min<std::size_t>(size - q, max_match));
                    literals(e, v + p, n);
                    p += n;
                    literal_bytes += n;
                    misses += n;
                    skip_after_misses(e, v, p, first_end, misses, literal_bytes);
                    continue;
                }
                here = w.near(v, p, limit);
            }
        }
        carried = false;
        if (worth(here.length, here.distance) < accept_worth) {
            literal(e, v[p]);
            ++p;
            ++literal_bytes;
            ++misses;
            skip_after_misses(e, v, p, first_end, misses, literal_bytes);
            continue;
        }
        misses = 0;
        // Lazily: a longer match a byte further on is worth a literal.
        if (here.length < near_lazy_length && p + 1 < first_end && here.length < limit) {
            const std::size_t next_limit = std::min<std::size_t>(size - p - 1, max_match);
            next = in_window(p + 1) ? w.near(v, p + 1, next_limit) : finder.near(p + 1, next_limit);
            if (next.length < min_match)
                finder.probe(p + 1, row_start, next_limit);
            if (next.length > here.length && worth(next.length, next.distance) > worth(here.length, here.distance) + 6) {
                literal(e, v[p]);
                ++p;
                ++literal_bytes;
                carried = true;
                continue;
            }
        }
        match(e, static_cast<std::uint32_t>(here.length), here.distance);
        p += here.length;
    }
}

// What a parse of the stream found.
struct Parse {
    std::size_t size;          // the stream's bytes (counting: its deflate part, rounded up)
    std::size_t literal_bytes;  // written as literals
    std::size_t far_seen;       // Finder::far_seen
};

// Parses the stream and writes its deflate blocks from out, or only
// measures them when `counting`; the chains' parse with every position in
// the chains (Finder::every) when `every_position`, its matches weighed by
// `prices` where given; the prices of its last block's code to
// `prices_out` where given.
template <bool chains>
Parse parse(const RepeatedRows& in, DeflateWork& work, std::uint8_t* out, bool counting, bool every_position = false,
            const Prices* prices = nullptr, Prices* prices_out = nullptr)
{
    const std::size_t size = inflated_size(in);
    // Rows too long to reach one row back are searched in every copy.
    const bool reach_back = in.row_size <= deflate_window;
    const std::size_t s = in.row_size;
    const std::size_t copy_span = reach_back ? s : s * in.repeat;  // searched in each row
    const std::size_t row_span = s * in.repeat;
    if (!work.ready || work.base > 0xFFFFFFFFu - size - 2 * deflate_window) {
        std::memset(work.head, 0, sizeof work.head);
        std::memset(work.prev, 0, sizeof work.prev);
        std::memset(work.short_head, 0, sizeof work.short_head);
        work.base = 1;
        work.ready = true;
    }
    Finder finder{in.rows, size, s, reach_back ? row_span - s : 0, work, work.base, in.step == 0 ? 1 : in.step};
    finder.every = every_position;
    finder.prices = prices;
    // A match worth less is written as literals, and one a byte further
    // on is taken in place of one worth this much less.
    const int accept = prices != nullptr ? 8 : accept_worth;
    const int lazy_margin = prices != nullptr ? prices->literal : 6;
    work.base += static_cast<std::uint32_t>(size);

    Encoder e{in, work, BitWriter{out}};
    e.counting = counting;
    std::size_t literal_bytes = 0;
    std::size_t misses = 0;  // positions searched in vain in a row
    std::size_t p = 0;
    for (std::size_t row_start = 0; row_start < size; row_start += row_span) {
        const std::size_t row_end = row_start + row_span;
        if (p >= row_end)
            continue;  // covered by a match from a row before
        const std::size_t first_end = row_start + copy_span;
        // The row's other copies: the bytes one row back, but for the end
        // of the last copy before another row, searched as well, as a
        // match may start there that runs on into the next row.
        const std::size_t tail =
            row_end < size && row_span >= copy_span + s ? row_end - std::min<std::size_t>(s, last_copy_searched) : row_end;

        // The first copy.
        if constexpr (!chains) {
            near_first_copy(e, finder, p, row_start, first_end, misses, literal_bytes);
        } else {
            bool carried = false;  // `next` is the match at p, found a step before
            Found next{0, 0};
            while (p < first_end) {
                const std::size_t limit = std::min<std::size_t>(size - p, max_match);
                Found here = carried ? next : finder.find<chains>(p, row_start, limit);
                carried = false;
                if (here.length < min_match || finder.value(here.length, here.distance) < accept) {
                    literal(e, in.rows[p]);
                    ++p;
                    ++literal_bytes;
                    ++misses;
                    skip_after_misses(e, in.rows, p, first_end, misses, literal_bytes);
                    continue;
                }
                misses = 0;
                // Lazily: a longer match a byte further on is worth a literal.
                if (here.length < lazy_length && p + 1 < first_end && here.length < limit) {
                    next = finder.find<chains>(p + 1, row_start, std::min<std::size_t>(size - p - 1, max_match));
                    if (next.length > here.length &&
                        finder.value(next.length, next.distance) > finder.value(here.length, here.distance) + lazy_margin) {
                        literal(e, in.rows[p]);
                        ++p;
                        ++literal_bytes;
                        carried = true;
                        continue;
                    }
                }
                match(e, static_cast<std::uint32_t>(here.length), here.distance);
                // The positions inside a short match go into the chains too, up
                // to the end of the first copy.
                const std::size_t end = p + here.length;
                if (here.length <= max_insert)
                    for (std::size_t k = p + 1; k < end && k < first_end; ++k)
                        finder.insert(k, row_start);
                p = end;
            }
        }

        // The copies after it, but the searched end.
        if (p < tail) {
            match(e, static_cast<std::uint32_t>(tail - p), static_cast<std::uint32_t>(s));
            p = tail;
        }
        while (p < row_end) {
            const std::size_t limit = std::min<std::size_t>(size - p, max_match);
            Found here = finder.find_in_last_copy<chains>(p, row_start, limit);
            if (here.length < min_match || worth(here.length, here.distance) < accept_worth) {
                match(e, 1, static_cast<std::uint32_t>(s));  // the byte a row back, as the rest
                ++p;
            } else {
                match(e, static_cast<std::uint32_t>(here.length), here.distance);
                p += here.length;
            }
        }
    }
    end_run(e);
    if (prices_out != nullptr)
        price_block(e.freq, *prices_out);
    flush_block(e, true);
    if (counting)
        return {static_cast<std::size_t>((e.counted + 7) / 8), literal_bytes, finder.far_seen};
    e.bits.align();
    return {static_cast<std::size_t>(e.bits.out - out), literal_bytes, finder.far_seen};
}

}  // namespace

std::size_t zlib_repeated_rows_bound(const RepeatedRows& r)
{
    // Stored bytes at worst, five bytes a piece of 65535 and a byte of
    // padding, one piece more per block, and the header and check value.
    std::size_t size = inflated_size(r);
    std::size_t blocks = size / deflate_block_symbols + 1;
    return 2 + size + 6 * (size / 65535 + 2 * blocks + 1) + 4 + 8;
}

std::size_t zlib_repeated_rows(const RepeatedRows& in, DeflateWork& work, std::uint8_t* out)
{
    const std::size_t s = in.row_size;
    const std::size_t row_span = s * in.repeat;
    out[0] = 0x78;  // CMF: deflate, 32 KiB window
    out[1] = 0x9C;  // FLG: default level, no dictionary; 0x789C is a multiple of 31

    // The check value, a distinct row at a time: each copy adds the row's
    // sum to A, and to B A times the row's length plus the row's weighted
    // sum.
    std::uint32_t adler_a = 1, adler_b = 0;
    for (std::size_t r = 0; r < in.count; ++r) {
        const std::uint8_t* row = in.rows + r * row_span;
        // In pieces of 4096 bytes, whose sums fit 32 bits.
        std::uint64_t sum = 0, weighted = 0;
        for (std::size_t at = 0; at < s; at += 4096) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(s - at, 4096));
            // The weighted sum adds each byte once for itself and once for
            // every byte after it in the piece.
            // Four bytes a step: each adds the sum before it four times,
            // and itself once for each of the step's bytes from it on.
            std::uint32_t piece_sum = 0, piece_weighted = 0, i = 0;
            for (; i + 4 <= n; i += 4) {
                const std::uint8_t* b = row + at + i;
                piece_weighted += 4 * piece_sum + 4u * b[0] + 3u * b[1] + 2u * b[2] + b[3];
                piece_sum += std::uint32_t{b[0]} + b[1] + b[2] + b[3];
            }
            for (; i < n; ++i) {
                piece_sum += row[at + i];
                piece_weighted += piece_sum;
            }
            weighted += piece_weighted + std::uint64_t{s - at - n} * piece_sum;
            sum += piece_sum;
        }
        for (unsigned k = 0; k < in.repeat; ++k) {
            adler_b = adler_mod(adler_b + std::uint64_t{s} * adler_a + weighted);
            adler_a = adler_mod(adler_a + sum);
        }
    }

    // Units of one or two bytes: near matches alone, and where far ones
    // showed, the chains' parse as well, measured, and written instead
    // when it is smaller. The far matches the chains find cost more than
    // the literals and runs they replace on most pictures, but not on
    // those whose marks repeat far apart. Wider units (a byte widened to
    // three bytes or more), whose runs are rarely runs of one byte: the
    // chains.
    std::size_t deflated = 0;
    if (in.step > 2) {
        deflated = parse<true>(in, work, out + 2, false).size;
    } else {
        const Parse near = parse<false>(in, work, out + 2, false);
        deflated = near.size;
        const bool far = near.far_seen * probe_every > far_share * near.literal_bytes;
        if (far || inflated_size(in) <= always_measured) {
            // The chains' parse, measured. Where far matches showed and it
            // is the smaller (marks that repeat far apart), the same with
            // every position in the chains, which finds such a mark from
            // any byte of it, measured, and again with its matches weighed
            // by the prices of that code, written at once, as it is the
            // smallest on most such pictures: kept where it is smaller,
            // else the smallest of the others written again.
            const std::size_t units = parse<true>(in, work, nullptr, true).size;
            if (far && units < near.size) {
                Prices prices;
                const std::size_t every = parse<true>(in, work, nullptr, true, true, nullptr, &prices).size;
                deflated = parse<true>(in, work, out + 2, false, true, &prices).size;
                if (deflated >= std::min(units, every))
                    deflated = parse<true>(in, work, out + 2, false, every < units).size;
            } else if (units < near.size) {
                deflated = parse<true>(in, work, out + 2, false).size;
            }
        }
    }
    std::uint8_t* o = out + 2 + deflated;
    o[0] = static_cast<std::uint8_t>(adler_b >> 8);
    o[1] = static_cast<std::uint8_t>(adler_b);
    o[2] = static_cast<std::uint8_t>(adler_a >> 8);
    o[3] = static_cast<std::uint8_t>(adler_a);
    return static_cast<std::size_t>(o + 4 - out);
}

}  // namespace card
