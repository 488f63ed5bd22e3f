// What "expect" looks at, and the dump of a window's controls.
#pragma once

#include <windows.h>

#include <string>

#include "script_line.h"

namespace driver {

// The step "expect WHAT ...".
bool Expect(const Line& line, std::string* error);

// Prints `dialog`'s frame and its controls, one a line.
void Dump(HWND dialog);

}  // namespace driver
