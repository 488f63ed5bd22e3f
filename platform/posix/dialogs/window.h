// The windows of the terminal dialog manager: dialogs and their controls,
// and the table of operations behind which each control kind lives (one
// file per kind: button.cpp, edit.cpp, static_text.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "canvas.h"
#include "keys.h"
#include "posix_winuser.h"

namespace dialogs {

struct Dialog;
struct Control;

// How a control is drawn this time.
struct DrawState {
    bool focused = false;
    bool is_default = false;  // the button Enter would press
};

// What an action did to a control.
enum class ActResult {
    Ignored,  // not for this control: the dialog may use it
    Used,
    Changed,  // the text changed (EN_CHANGE follows)
};

struct ControlOps {
    const char* kind;  // "button", "edit", "static", for the script's dump
    bool (*takes_focus)(const Control&);
    // Spans several rows (else one row at the control's vertical middle).
    bool (*multi_row)(const Control&);
    // Whether the text shows whole in cells of this size.
    bool (*fits)(const Control&, int width, int height);
    void (*draw)(const Control&, Canvas&, const Rect& cells, const DrawState&);
    // The terminal cursor's place when focused; false: no cursor.
    bool (*cursor)(const Control&, const Rect& cells, int& col, int& row);
    KeyClass (*key_class)(const Control&);
    ActResult (*act)(Control&, Action, char ch);
    // The text was replaced from outside (SetWindowTextA).
    void (*text_set)(Control&);
    // The layout gave the control these cells.
    void (*placed)(Control&, const Rect& cells);
};

// Entries shared by the controls that show a text and edit nothing: no
// cursor, no keys of their own, nothing to redo when the text is set, and
// the whole of their cells to show it in.
bool NoCursor(const Control&, const Rect& cells, int& col, int& row);
ActResult IgnoreKeys(Control&, Action, char ch);
void NothingOnTextSet(Control&);
void ShowInAllCells(Control& control, const Rect& cells);

extern const ControlOps kButtonOps;
extern const ControlOps kEditOps;
extern const ControlOps kStaticOps;
extern const ControlOps kHypertextOps;

// What a handle names. The manager keeps every open window's handle with its
// kind and checks a handle there before it uses it, so that a stale or
// foreign HWND never touches memory.
enum class WindowTag { Dialog, Control };

struct Control {
    Dialog* dialog = nullptr;
    WORD id = 0;
    const ControlOps* ops = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::string text;
    Rect cells;  // in the dialog's client area, from the last layout
    // Edit state: the selection runs from anchor to caret.
    size_t anchor = 0;
    size_t caret = 0;
    size_t first_column = 0;  // single line: the first character shown
    int first_line = 0;       // multi-line: the first line shown
    int visible_width = 0;    // the text columns it shows (set by layout)
    int visible_rows = 0;     // multi-line: the text rows it shows
    int focused_link = -1;    // hypertext: the link with the focus (-1: none)
};

// What a hypertext control tells its dialog (WM_COMMAND's notification
// code): follow the focused link, go back, show the line of keys.
constexpr WORD kHypertextFollow = 0x0A01;
constexpr WORD kHypertextBack = 0x0A02;
constexpr WORD kHypertextKeys = 0x0A03;

// Hypertext (hypertext.cpp): the topic of the focused link; the scroll
// position and focused link put back, as the previous topic had them.
bool HypertextFocusedLink(const Control& view, unsigned long& topic);
void HypertextRestore(Control& view, int first_line, int focused_link);

// Sends the control's dialog WM_COMMAND with the control's id and the code.
void NotifyDialog(Control& control, WORD code);

// Edit messages (edit.cpp): EM_SETSEL with Win32's meaning of -1, and
// EM_GETSEL's packed result.
void EditSetSelection(Control& edit, intptr_t start, intptr_t end);
LRESULT EditGetSelection(const Control& edit, DWORD* start, DWORD* end);
bool IsEdit(const Control& control);

// Dialog units to cells: units per column and per row.
struct Scale {
    double sx = 4.0;
    double sy = 8.0;
};

enum class DialogKind { Template, MessageBox, Help };

struct Dialog {
    DialogKind kind = DialogKind::Template;
    std::string name;
    DLGPROC procedure = nullptr;
    Dialog* owner = nullptr;      // null: no owner of ours (the screen's corner)
    HWND owner_handle = nullptr;  // as the caller gave it
    std::string details;          // for the script's dump: a box's type, a help request
    DWORD style = 0;
    DWORD ex_style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::string caption;
    std::vector<std::unique_ptr<Control>> controls;
    Control* focus = nullptr;
    int default_id = IDOK;  // what Enter gives now
    bool ended = false;
    INT_PTR result = 0;
    // From the last layout: the frame on the screen and whether it fits.
    Scale scale;
    Rect frame;
    bool fits = false;
    int need_cols = 0;
    int need_rows = 0;
    std::string layout_key;  // what the last layout was computed from
};

// --- the manager (manager.cpp), for the message box and the help viewer.

// Runs a dialog already built (controls made) modally: puts it on the stack,
// sends WM_INITDIALOG, sets the initial focus, runs the loop until it ends,
// and returns its result. -1 when no terminal or script can run it (the
// caller names the call and the dialog in the line on standard error).
INT_PTR RunDialog(std::unique_ptr<Dialog> dialog, LPARAM init_param, const std::string& caller);

// A control made from template data; null for a class we do not have.
std::unique_ptr<Control> MakeControl(Dialog& dialog, const DialogControlTemplate& item);

// The dialog for a handle, or null when it is not an open dialog.
Dialog* DialogFromHandle(HWND window);

// The screen's size in cells now.
void ScreenSize(int& cols, int& rows);

// Writes the text to standard error as one line.
void ReportError(const std::string& text);

// --- layout (layout.cpp)

// Chooses the scale nearest 4 x 8 at which the dialog fits the screen with
// every text whole and no control over another, places the dialog (at its
// template position from its owner's client area, moved only as far as the
// screen needs) and gives each control its cells. Sets dialog.fits.
void LayOut(Dialog& dialog, int screen_cols, int screen_rows);

// The client area's origin on the screen.
inline int ClientLeft(const Dialog& dialog) {
    return dialog.frame.left + 1;
}
inline int ClientTop(const Dialog& dialog) {
    return dialog.frame.top + 1;
}

}  // namespace dialogs
