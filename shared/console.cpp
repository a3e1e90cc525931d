#include "console.h"

#include "platform.h"

#include <cstdarg>
#include <cstdio>

namespace card {

static bool to_terminal()
{
    static const bool terminal = stdout_is_terminal();
    return terminal;
}

void say(const char* text)
{
    std::fputs(text, stdout);
    if (to_terminal())
        std::fflush(stdout);
}

void say_format(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    if (to_terminal())
        std::fflush(stdout);
}

bool finish_output()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace card
