// What the script's thread sees of the windows on the screen, and how it
// waits for them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace driver {

// Waits until the condition holds, looking every 100 ms for at most
// `milliseconds`; whether it held.
template <typename Condition>
bool WaitFor(Condition condition, int milliseconds = 30000) {
    for (int waited = 0; waited < milliseconds; waited += 100) {
        if (condition()) return true;
        Sleep(100);
    }
    return condition();
}

std::string ClassOf(HWND window);
std::string TextOf(HWND window);

struct ForeignWindow {
    HWND window;
    std::string texts;  // caption and control texts, one per line
};

// Visible top-level windows of other processes, with their texts and those
// of all their descendants.
std::vector<ForeignWindow> ForeignWindows();

// Answers every window of other processes (Cancel, No, OK, whichever it
// has, or a close request) until none is left.
void CloseForeignWindows();

struct StackEntry {
    HWND window;
    std::string name;  // "MessageBox" for a dialog the driver did not create by name
};

// The open dialogs, outermost first.
std::vector<StackEntry> Stack();
HWND Innermost();
// The open dialogs' names, outermost first; "(none)" for none.
std::string StackText();

// The id of the focused control of `dialog` as text, "none" or "other".
std::string FocusName(HWND dialog);

// The control `id_text` of `dialog`; null with `error` set for none.
HWND ControlOf(HWND dialog, const std::string& id_text, std::string* error);

// The dialogs' thread's window that Settle asks; made on that thread.
void MakeQueueWindow();

// Lets the dialogs' thread take in what was sent before looking again.
void Settle();

}  // namespace driver
