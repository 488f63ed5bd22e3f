// Real input, as a user gives it: SendInput passes it through the thread's
// WH_KEYBOARD and WH_MSGFILTER hooks like a key press.
#pragma once

#include <windows.h>

#include <string>

namespace driver {

// Presses and releases a key: the POSIX dialogs' key names or a letter or
// digit, with S- / C- / A- before it for Shift, Control and Alt.
bool PressKey(const std::string& key_name, std::string* error);

// Types `text` as key strokes wherever the focus is.
bool TypeText(const std::string& text, std::string* error);

// A real left click on the middle of `control`.
void Click(HWND control);

}  // namespace driver
