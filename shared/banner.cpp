/*
 * Builds the banner from console texts that each open with the line end closing the one before.
 */
#include "banner.h"

#include "console.h"

namespace card {

void print_banner(const char* title_line, const char* program_line)
{
    say("\n\n**********************************************");
    say(title_line);
    // A null program_line leaves this line empty.
    say_text("\n%s", program_line);
    // With the next text's leading line end, this leaves a blank line.
    say("\n");
    say("\ncardlux and cardback convert New Print Shop");
    say("\ngraphics libraries for today's tools.");
    say("\nFree software under the MIT licence,");
    say("\nwith no warranty: see LICENSE or copyright.");
    say("\nReport problems on the project's issue");
    say("\ntracker, with the command and its output.");
    say("\n*************** THANKS !! ********************");
    say("\n\n");
}

}  // namespace card
