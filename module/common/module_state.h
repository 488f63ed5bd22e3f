// Module-wide state, written only by start-up and shut-down (and the
// interface active flag, a single value read and written without a lock).
#pragma once

#include "winapi.h"

// The module instance handle, kept by start-up as its first step.
extern HINSTANCE g_module_instance;
