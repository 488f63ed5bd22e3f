// Whether the terminal dialog manager can show a dialog now, asked before a
// program opens one, so that it can say in its own words what the user
// should do instead. No such question exists on Win32.
#pragma once

#include "posix_winapi.h"

// PlatformDialogsAvailable: TRUE when a dialog can run now: a script is
// set (in the process or through WINPLAT_DIALOG_SCRIPT) or standard input
// and output are a terminal of a usable type. Otherwise FALSE, with the
// reason a failing dialog would give ("standard input is not a terminal")
// copied into reason (size bytes, cut and terminated). Takes nothing over.
WINPLAT_API BOOL PlatformDialogsAvailable(char* reason, int size);
