#include "console.h"

#include "platform.h"

#include <cstdio>
#include <cstring>

namespace card {

// How standard output is buffered, in one place: the console's own
// buffer first and the small members after it, so that a program that
// gives its own buffer touches no page of this one, and the small
// members share a page with what follows.
static struct {
    char own[4096];
    char* given = nullptr;  // the program's buffer, where it gave one
    std::size_t given_size = 0;
    bool asked = false;     // whether the buffer is set and the terminal known
    bool terminal = false;
} output;

void use_output_buffer(char* buffer, std::size_t size)
{
    output.given = buffer;
    output.given_size = size;
}

// Asked once, before the first text: standard output then gets a buffer
// of its own, so the C library need not ask the system how to buffer it.
static bool to_terminal()
{
    if (!output.asked) {
        output.asked = true;
        if (output.given != nullptr)
            std::setvbuf(stdout, output.given, _IOFBF, output.given_size);
        else
            std::setvbuf(stdout, output.own, _IOFBF, sizeof output.own);
        output.terminal = stdout_is_terminal();
    }
    return output.terminal;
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
