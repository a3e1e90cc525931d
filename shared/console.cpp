#include "console.h"

#include "platform.h"

#include <cstdio>
#include <cstring>

namespace card {

// Asked once, before the first text: standard output then gets a buffer
// of its own, so the C library need not ask the system how to buffer it.
static bool to_terminal()
{
    static const bool terminal = [] {
        static char buffer[4096];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        return stdout_is_terminal();
    }();
    return terminal;
}

void say(const char* text)
{
    const bool terminal = to_terminal();
    std::fputs(text, stdout);
    if (terminal)
        std::fflush(stdout);
}

void say_text(const char* text, const char* first, const char* second)
{
    const bool terminal = to_terminal();
    const char* args[] = {first, second};
    std::size_t next = 0;
    const char* piece = text;
    for (const char* at = std::strstr(piece, "%s"); at != nullptr; at = std::strstr(piece, "%s")) {
        std::fwrite(piece, 1, static_cast<std::size_t>(at - piece), stdout);
        if (next < 2 && args[next] != nullptr)
            std::fputs(args[next], stdout);
        ++next;
        piece = at + 2;
    }
    std::fputs(piece, stdout);
    if (terminal)
        std::fflush(stdout);
}

bool finish_output()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace card
