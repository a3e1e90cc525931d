#pragma once

namespace card {

// Writes the framed banner: the opening rule, the calling program's title
// line (which begins and ends with a line end), its program line, the six
// notice lines and the closing rule, then an empty line.
void print_banner(const char* title_line, const char* program_line);

}  // namespace card
