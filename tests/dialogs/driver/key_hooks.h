// Hooks that record what the dialogs' thread's key hooks are shown (F1, Tab,
// Enter and Escape), for the script's "expect hooks".
#pragma once

#include <windows.h>

namespace driver {

LRESULT CALLBACK KeyboardHook(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK MessageFilterHook(int code, WPARAM wparam, LPARAM lparam);

}  // namespace driver
