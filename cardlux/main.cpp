// cardlux: turns every graphic of a New Print Shop graphics library into a
// monochrome IMG file, at low, medium or high resolution.
//
//   cardlux <graphic name> <resolution>
#include "platform.h"
#include "run.h"

namespace {

// The library, the image buffer and the name buffer: fixed storage for the
// whole run, zero at start.
card::CardluxState state;

}  // namespace

int main(int argc, char** argv)
{
    card::platform_start();
    return card::cardlux_run(state, argc, argv);
}
