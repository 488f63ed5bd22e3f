/*
 * Defines the handle the header declares extern, null until assigned.
 */
#include "module_state.h"

HINSTANCE g_module_instance = nullptr;
