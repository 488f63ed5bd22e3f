// The step "screenshot NAME [screen]": the runner on the other end of
// standard output captures the screen, crops it and answers one line.
#pragma once

#include <string>

#include "script_line.h"

namespace driver {

bool ScreenshotStep(const Line& line, std::string* error);

}  // namespace driver
