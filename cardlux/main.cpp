// cardlux: turns every graphic of a New Print Shop graphics library into a
// monochrome IMG file, at low, medium or high resolution.
//
//   cardlux <graphic name> <resolution>
#include "console.h"
#include "platform.h"
#include "run.h"

namespace {

// The run's fixed storage, zero at start: standard output's buffer, then
// the run's own (run.h). Standard output's buffer lies just before the
// rest of what a run touches, so that they share pages; its 2.5 KiB take
// cardlux's texts in three writes, and leave the names file's header and
// records within one page in the usual layout of the program's data.
struct Program {
    char output[2560];
    card::CardluxState state;
} program;

}  // namespace

int main(int argc, char** argv)
{
    card::platform_start();
    card::use_output_buffer(program.output, sizeof program.output);
    return card::cardlux_run(program.state, argc, argv);
}
