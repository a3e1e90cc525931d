#include "system.h"

#include <io.h>

namespace cardtools {

bool stderr_is_terminal() { return ::_isatty(2) != 0; }

bool names_are_case_blind() { return true; }

}  // namespace cardtools
