// The host's window, owner of the wizard's first page and of its F1 help.
#pragma once

#include "winapi.h"

// Win32: a real, visible top-level window. POSIX: no window system, null.
HWND CreateHostWindow();
void DestroyHostWindow(HWND window);
