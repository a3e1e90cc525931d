/*
 * Creates a new file beside a given path under a name of equal length, drawing fresh letters from
 * a shared counter and the process's seed until create_new_file reports anything but a taken name.
 */
#include "temporary.h"

#include "platform.h"

#include <atomic>
#include <cstring>

namespace card {

// A new value for each try (splitmix64), from the process's seed; one
// count of tries for the process, safe from several threads.
static std::uint64_t next_random(std::uint64_t seed)
{
    static std::atomic<std::uint64_t> tries{0};
    std::uint64_t z = seed + (tries.fetch_add(1) + 1) * 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

int create_temporary_file(const char* path, char* temp, const TemporaryNaming& naming)
{
    std::size_t length = std::strlen(path);
    if (length + 1 > max_path)
        return -1;
    std::size_t dir = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (std::strchr(naming.separators, path[i]) != nullptr)
            dir = i + 1;
    std::size_t base = length - dir;
    if (base < 2)
        return -1;
    std::size_t letter_count = std::strlen(naming.letters);
    std::size_t random = base - 1 < 6 ? base - 1 : 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(temp, path, dir);
        temp[dir] = naming.lead;
        // For "GRAPHICS.dat" (12 characters) `random` is 6, so the lead, "GRAPH" and six letters
        // make up the 12 again.
        std::memcpy(temp + dir + 1, path + dir, base - 1 - random);
        std::uint64_t bits = next_random(naming.seed);
        for (std::size_t i = 0; i < random; ++i, bits >>= 6)
            temp[length - random + i] = naming.letters[(bits & 63) % letter_count];
        temp[length] = 0;
        CreateStatus status;
        int fd = create_new_file(temp, status);
        // Only a taken name is worth another try; success and other failures both end the loop
        // here.
        if (status != CreateStatus::exists)
            return fd;
    }
    return -1;
}

}  // namespace card
