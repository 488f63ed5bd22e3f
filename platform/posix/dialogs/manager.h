// The dialog manager's parts, shared among its files: the dialog stack
// and the handles it knows (manager.cpp), focus and tab order (focus.cpp),
// key delivery (key_delivery.cpp), drawing (drawing.cpp), the script's
// checks (script.cpp). Only the innermost dialog takes input; the
// others are drawn beneath it. All dialogs run on one thread, as on Win32 a
// thread's dialogs do.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "input.h"
#include "window.h"

namespace dialogs {

// --- the dialog stack (manager.cpp)

struct Manager {
    std::vector<Dialog*> stack;  // outermost first
    std::map<const void*, WindowTag> live;
    bool session_open = false;
    bool scripted = false;
    HWND active = nullptr;
};

Manager& M();
Dialog* Innermost();
// The control for a handle, or null when it is not an open control.
Control* ControlFromHandle(HWND window);
Control* FindControl(Dialog& dialog, int id);
// The message to the dialog's procedure (0 when it has none).
LRESULT Send(Dialog& dialog, UINT message, WPARAM wparam, LPARAM lparam);
// WM_COMMAND from the control with the code.
void Notify(Control& control, WORD code);
// A button's command, as a click (and Enter, Escape) gives it.
void Command(Dialog& dialog, int id);
bool IsButton(const Control& control);

// --- focus and tab order (focus.cpp)

Control* FirstTabStop(Dialog& dialog);
// The focus moves; the edits that lose and get it tell their dialog.
void ChangeFocus(Dialog& dialog, Control* to);
// The template's default: its default push button, else IDOK.
int TemplateDefaultId(Dialog& dialog);
// The dialog manager's own move (Tab, arrows, the initial focus).
void MoveFocus(Dialog& dialog, Control* to, bool by_keyboard);
// The next (or previous) tab stop after the focus, wrapping.
Control* NextTabStop(Dialog& dialog, bool forward);
// The next (or previous) control of the focused one's group, wrapping.
Control* NextInGroup(Dialog& dialog, bool forward);
// The button that Enter presses now, drawn in bold.
Control* CurrentDefault(Dialog& dialog);

// --- key delivery (key_delivery.cpp)

// One key press to the thread's hooks and the innermost dialog.
void DeliverKey(const KeyPress& key);
// A script's "set": the edit gets the focus as Tab gives it, then the text
// is typed over its selected text; false when the innermost dialog has no
// such edit that can take the focus.
bool SetField(int id, const std::string& text);

// --- drawing (drawing.cpp)

// The screen's size in cells: the terminal's, or the script's.
void ScreenCells(int& cols, int& rows);
// Whether every open dialog fits the screen.
bool AllFit();
// The whole screen; sets the cursor's place (col < 0: hidden).
Canvas Render(int& cursor_col, int& cursor_row);
// Lays the dialogs out again and, on a terminal, shows them.
void Refresh();

// --- the script's checks (script.cpp)

// What "dump" writes to the transcript.
std::string DumpText(const std::string& label);
// Compares what is open with an "expect" line; a difference fails the script.
void Expect(const Event& event);

}  // namespace dialogs
