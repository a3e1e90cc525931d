#include "stream_encoder.h"

#include <cstring>

namespace card {

namespace {

constexpr std::size_t max_zero_run = 128;
constexpr std::size_t max_short_run = 32;  // fill and literal runs

bool fill_byte(std::uint8_t b) { return b == 0xFF || b == 0x55 || b == 0xAA; }

// The control bytes, the decoder's table read backwards.
std::uint8_t zero_control(std::size_t k) { return static_cast<std::uint8_t>(0x80 | ((k - 1) ^ 0x13)); }

std::uint8_t fill_control(std::uint8_t fill, std::size_t k)
{
    unsigned kind = fill == 0xFF ? 0x00 : fill == 0x55 ? 0x20 : 0x40;
    return static_cast<std::uint8_t>(kind | ((k - 1) ^ 0x15));
}

std::uint8_t literal_control(std::size_t k) { return static_cast<std::uint8_t>(0x60 | ((k - 1) ^ 0x19)); }

}  // namespace

// The shortest stream of the bytes from i on, cost[i], is never shorter
// than that from i + 1 on: drop or shorten its first run. So a zero or
// fill run from i is best as long as it can be, and better than any
// literal from i, or as good: a literal of k bytes costs 1 + k +
// cost[i + k]; the run of r bytes costs 1 + cost[i + r], which is no more
// when k <= r, and when k > r no more than 1 + 1 + (k - r) + cost[i + k],
// the run and then a literal of the rest. So at a zero or fill byte the
// run is taken, and only at the other bytes are literals searched:
// 1 + k + cost[i + k] over k = 1 to 32, the minimum of j + cost[j] over
// the 32 positions j after i, kept in a sliding window. The window is
// brought up to date only at those bytes, with the ends it missed since
// (at most its 32).
std::size_t encode_stream(const std::uint8_t* bitmap, std::size_t size, std::uint8_t* out, StreamWork& w)
{
    w.cost[size] = 0;
    // The window of literal ends j, largest first; w.window[head .. tail).
    // Every end above `missed` is in it or was passed over by a smaller
    // end of no greater rank.
    std::size_t head = 0, tail = 0, missed = size;
    auto rank = [&](std::size_t j) { return j + w.cost[j]; };
    // From the end back, a run of equal bytes [start, end) at a time.
    for (std::size_t end = size; end > 0;) {
        std::uint8_t b = bitmap[end - 1];
        std::size_t start = end - 1;
        while (start > 0 && bitmap[start - 1] == b)
            --start;
        if (b == 0 || fill_byte(b)) {
            // The run from each byte, as long as it may be (its kind is
            // the byte's own).
            std::size_t longest = b == 0 ? max_zero_run : max_short_run;
            for (std::size_t i = end; i-- > start;) {
                std::size_t run = end - i < longest ? end - i : longest;
                w.cost[i] = static_cast<std::uint16_t>(1 + w.cost[i + run]);
                w.length[i] = static_cast<std::uint8_t>(run - 1);
            }
            end = start;
            continue;
        }
        for (std::size_t i = end; i-- > start;) {
            // The ends i + 1 to i + 32 not yet in the window enter it;
            // those beyond i + 32 leave it.
            if (missed > i + max_short_run) {
                head = tail = 0;
                missed = i + max_short_run;
            }
            for (std::size_t j = missed; j > i; --j) {
                std::size_t r = rank(j);
                while (tail > head && w.rank[tail - 1] >= r)
                    --tail;
                w.rank[tail] = static_cast<std::uint16_t>(r);
                w.window[tail++] = static_cast<std::uint16_t>(j);
            }
            missed = i;
            while (w.window[head] > i + max_short_run)
                ++head;
            std::size_t to = w.window[head];
            w.cost[i] = static_cast<std::uint16_t>(1 + w.rank[head] - i);
            w.length[i] = static_cast<std::uint8_t>(to - i - 1);
        }
        end = start;
    }

    std::uint8_t* at = out;
    for (std::size_t i = 0; i < size;) {
        std::uint8_t b = bitmap[i];
        std::size_t k = std::size_t{w.length[i]} + 1;
        if (b == 0) {
            *at++ = zero_control(k);
        } else if (fill_byte(b)) {
            *at++ = fill_control(b, k);
        } else {
            *at++ = literal_control(k);
            std::memcpy(at, bitmap + i, k);
            at += k;
        }
        i += k;
    }
    return static_cast<std::size_t>(at - out);
}

}  // namespace card
