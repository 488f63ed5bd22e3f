// Module-wide state, written only by start-up and shut-down.
#pragma once

#include "winapi.h"

// The module instance handle, kept by start-up as its first step.
extern HINSTANCE g_module_instance;
