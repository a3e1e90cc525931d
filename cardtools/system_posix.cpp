#include "system.h"

#include <unistd.h>

namespace cardtools {

bool stderr_is_terminal() { return ::isatty(2) == 1; }

bool names_are_case_blind() { return false; }

}  // namespace cardtools
