// Texts for the user. Everything goes to standard output exactly as given,
// with no line end added; when standard output is a terminal each text is
// flushed at once, so that a line without a line end shows while the
// program works.
#pragma once

#include <cstddef>

namespace card {

// Gives standard output `size` bytes at `buffer`, which last as long as
// the process, in place of the console's own buffer, which then takes no
// memory: a program places it beside what else it touches. Call it before
// the first text.
void use_output_buffer(char* buffer, std::size_t size);

void say(const char* text);

// Writes `text` with each "%s" in it replaced by the next of `first` and
// `second`, in that order: the texts of the programs' tables name at most
// two files. Nothing else in `text` is special.
void say_text(const char* text, const char* first = nullptr, const char* second = nullptr);


// Flushes standard output and tells whether everything written to it
// arrived. A program that could not deliver its output has failed.
bool finish_output();

}  // namespace card
