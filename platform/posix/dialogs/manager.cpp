// The dialog manager: the stack of modal dialogs, focus and tab order, the
// Win32 messages to the procedures, and the loop that takes keys from the
// terminal or a script. Only the innermost dialog takes input; the others
// are drawn beneath it. All dialogs run on one thread, as on Win32 a
// thread's dialogs do.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <map>

#include "../loaded_modules.h"
#include "hooks.h"
#include "input.h"
#include "terminal.h"
#include "text_layout.h"
#include "texts.h"
#include "window.h"

namespace dialogs {

namespace {

// One instance of this state serves the process, reached through M(). RunDialog pushes a dialog
// here, runs the loop that refreshes the screen and handles one event at a time, and pops it
// again. A procedure that opens a further dialog nests another RunDialog inside that loop, so the
// stack mirrors the C++ call stack. The pointers here do not own: each Dialog belongs to the
// RunDialog call that runs it.
struct Manager {
    std::vector<Dialog*> stack;  // outermost first
    // The addresses handed out as HWNDs, with the kind of object behind each. A handle is looked
    // up here before it is cast, so a stale or foreign one is refused without being dereferenced.
    std::map<const void*, WindowTag> live;
    // True from the first dialog's OpenSession until the stack is empty again; nested dialogs
    // share the session.
    bool session_open = false;
    // Decided anew by each OpenSession that starts a session. CloseSession leaves it as it was, so
    // outside a session it says nothing.
    bool scripted = false;
    // What SetActiveWindow sets and returns. Input does not follow it: keys go to Innermost().
    HWND active = nullptr;
};

Manager& M() {
    static Manager manager;
    return manager;
}

Dialog* Innermost() {
    return M().stack.empty() ? nullptr : M().stack.back();
}

// Gives null for a null handle, for a dialog's handle and for a control whose dialog has closed.
Control* ControlFromHandle(HWND window) {
    auto at = M().live.find(window);
    if (at == M().live.end() || at->second != WindowTag::Control) return nullptr;
    return static_cast<Control*>(window);
}

Control* FindControl(Dialog& dialog, int id) {
    // The id is cut to 16 bits, so -1 finds a control numbered 65535. Of controls that share an
    // id, the first in template order is found.
    for (auto& control : dialog.controls)
        if (control->id == WORD(id)) return control.get();
    return nullptr;
}

LRESULT Send(Dialog& dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // A dialog without a procedure answers 0, which callers read as "not handled": WM_INITDIALOG
    // then leads to the first tab stop and WM_CLOSE to IDCANCEL. The call is synchronous, and the
    // procedure may end this dialog or run another one before it returns.
    return dialog.procedure ? dialog.procedure(&dialog, message, wparam, lparam) : 0;
}

void Notify(Control& control, WORD code) {
    // The id goes in the low word and the code in the high word: EN_CHANGE (0x300) from control
    // 1001 (0x3E9) gives a wparam of 0x030003E9.
    Send(*control.dialog, WM_COMMAND, MAKEWPARAM(control.id, code),
         reinterpret_cast<LPARAM>(&control));
}

// A button's command, as a click (and Enter, Escape) gives it.
void Command(Dialog& dialog, int id) {
    // The command is sent even when the dialog has no control with this id; the lparam is then 0.
    // Escape depends on this in a dialog without a Cancel button.
    Send(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
         reinterpret_cast<LPARAM>(FindControl(dialog, id)));
}

bool IsButton(const Control& control) {
    // A control's kind is the identity of its operations table; there is no separate type field to
    // keep in step.
    return control.ops == &kButtonOps;
}

bool CanFocus(const Control& control) {
    return control.ops->takes_focus(control) && (control.style & WS_DISABLED) == 0;
}

// The order is that of the template, because DialogBoxParamA appends the controls in that order.
std::vector<Control*> TabStops(Dialog& dialog) {
    std::vector<Control*> stops;
    for (auto& control : dialog.controls)
        if (CanFocus(*control) && (control->style & WS_TABSTOP)) stops.push_back(control.get());
    return stops;
}

Control* FirstTabStop(Dialog& dialog) {
    auto stops = TabStops(dialog);
    return stops.empty() ? nullptr : stops.front();
}

// The focus moves; the edit that loses it and the edit that gets it tell
// their dialog (EN_KILLFOCUS, EN_SETFOCUS), as Win32's edits do.
void ChangeFocus(Dialog& dialog, Control* to) {
    Control* from = dialog.focus;
    // A move to the control that already has the focus sends no notification.
    if (from == to) return;
    // The new focus is recorded before anyone is told, so a procedure that calls GetFocus during
    // EN_KILLFOCUS already gets the new control.
    dialog.focus = to;
    if (from && IsEdit(*from)) Notify(*from, EN_KILLFOCUS);
    // The procedure may have called SetFocus while it handled EN_KILLFOCUS. That nested move has
    // sent its own notifications, so EN_SETFOCUS is sent here only if the focus is still where
    // this call put it.
    if (to && IsEdit(*to) && dialog.focus == to) Notify(*to, EN_SETFOCUS);
}

Control* DefaultButton(Dialog& dialog) {
    // The low four bits of a button's style hold its type, so they are masked out before the
    // comparison; the WS_ flags in the higher bits would make it fail.
    for (auto& control : dialog.controls)
        if (IsButton(*control) && (control->style & 0xFu) == BS_DEFPUSHBUTTON) return control.get();
    return nullptr;
}

// The template's default: its default push button, else IDOK (also when the
// dialog has no control 1).
int TemplateDefaultId(Dialog& dialog) {
    Control* button = DefaultButton(dialog);
    return button ? button->id : IDOK;
}

// The dialog manager's own moves (Tab, arrows, the initial focus) select an
// edit's whole text first and then give it the focus, as Win32's does, so
// that a procedure's EM_SETSEL on EN_SETFOCUS has the last word. A move by
// the keyboard also makes a push button it reaches the default (what Enter
// gives), and a move into another control restores the template's default;
// the initial focus changes no default.
void MoveFocus(Dialog& dialog, Control* to, bool by_keyboard) {
    if (to && IsEdit(*to)) EditSetSelection(*to, 0, -1);
    ChangeFocus(dialog, to);
    // If Tab reaches a Cancel button with id 2, default_id becomes 2 and Enter gives IDCANCEL. The
    // next Tab into an edit restores the template's id, such as 1.
    if (by_keyboard) dialog.default_id = to && IsButton(*to) ? to->id : TemplateDefaultId(dialog);
}

Control* NextTabStop(Dialog& dialog, bool forward) {
    auto stops = TabStops(dialog);
    if (stops.empty()) return nullptr;
    size_t count = stops.size();
    for (size_t i = 0; i < count; ++i)
        if (stops[i] == dialog.focus) return stops[(i + (forward ? 1 : count - 1)) % count];
    // The focus is on no tab stop: it is null, or on a control without WS_TABSTOP. The move then
    // starts from one end.
    return forward ? stops.front() : stops.back();
}

// Arrows among the controls of the focused one's group (up to the next
// WS_GROUP), wrapping, as Win32 moves between a group's buttons.
Control* NextInGroup(Dialog& dialog, bool forward) {
    auto& controls = dialog.controls;
    size_t at = 0;
    while (at < controls.size() && controls[at].get() != dialog.focus) ++at;
    // A null focus matches no control either and ends here.
    if (at == controls.size()) return nullptr;
    // The group begins at the nearest control with WS_GROUP at or before the focus, or at the
    // first control of the dialog if none has it.
    size_t start = at;
    while (start > 0 && (controls[start]->style & WS_GROUP) == 0) --start;
    // The search for the end starts one past the beginning, because the WS_GROUP on the group's
    // own first control must not end it.
    size_t end = start + 1;
    while (end < controls.size() && (controls[end]->style & WS_GROUP) == 0) ++end;
    size_t count = end - start;
    // Steps run from 1 to count - 1, so the focused control is not its own candidate and the
    // subtraction stays at or above zero. In a group at indexes 2 to 4 with the focus on 2, the
    // first step back gives (0 + 3 - 1) % 3 = 2, which is index 4. WS_TABSTOP is not asked for
    // here, so arrows can reach buttons that Tab passes over.
    for (size_t step = 1; step < count; ++step) {
        size_t offset = forward ? (at - start + step) % count : (at - start + count - step) % count;
        Control* candidate = controls[start + offset].get();
        if (CanFocus(*candidate)) return candidate;
    }
    return nullptr;
}

// The button that Enter presses now, drawn in bold.
Control* CurrentDefault(Dialog& dialog) {
    // default_id may name no button, as when TemplateDefaultId falls back on IDOK. Nothing is
    // drawn bold then, yet Act still sends that id on Enter.
    Control* button = FindControl(dialog, dialog.default_id);
    return button && IsButton(*button) ? button : nullptr;
}

// One dialog that does not fit is enough to replace the whole screen by the notice, so input is
// held back for the whole stack too. The flags are those of the last layout, which Refresh renews
// before each event.
bool AllFit() {
    for (Dialog* dialog : M().stack)
        if (!dialog->fits) return false;
    return true;
}

void Act(Dialog& dialog, const KeyPress& key) {
    Control* focus = dialog.focus;
    // The same key can mean different actions in different controls, so the focused control's key
    // class takes part in the choice; without a focus the dialog's own class is used.
    Action action = ActionFor(key, focus ? focus->ops->key_class(*focus) : KeyClass::Dialog);
    // Under the notice that the terminal is too small only Escape works.
    if (!AllFit() && action != Action::Cancel) return;
    // The focused control has the first say. What it ignores goes on to the dialog's own handling
    // below; what it uses ends here, so a key is not acted on twice.
    if (focus && action != Action::None) {
        ActResult result = focus->ops->act(*focus, action, key.ch);
        // Sent after the control has changed its text, so a procedure that reads the text on
        // EN_CHANGE gets the new one.
        if (result == ActResult::Changed) Notify(*focus, EN_CHANGE);
        if (result != ActResult::Ignored) return;
    }
    switch (action) {
        case Action::NextControl:
        case Action::PreviousControl:
            if (Control* to = NextTabStop(dialog, action == Action::NextControl))
                MoveFocus(dialog, to, true);
            break;
        case Action::GroupPrevious:
        case Action::GroupNext:
            if (Control* to = NextInGroup(dialog, action == Action::GroupNext))
                MoveFocus(dialog, to, true);
            break;
        case Action::Ok:
            // Enter gives the current default. From a multi-line edit the
            // focus first moves to that button, as Win32's edit does.
            if (focus && focus->ops->key_class(*focus) == KeyClass::TextBox)
                if (Control* button = CurrentDefault(dialog)) ChangeFocus(dialog, button);
            Command(dialog, dialog.default_id);
            break;
        case Action::Cancel:
            Command(dialog, IDCANCEL);
            break;
        case Action::Press:
            // Reached when the button's own act left the press alone: the command is given here,
            // not by the control.
            if (focus && IsButton(*focus)) Command(dialog, focus->id);
            break;
        case Action::Mnemonic:
            for (auto& control : dialog.controls) {
                // Stays negative for a text without a mnemonic, and such a control is skipped.
                int mnemonic = -1;
                std::string shown = StripMnemonic(control->text, &mnemonic);
                // The characters go through unsigned char because tolower is undefined for
                // negative values, which bytes above 127 would be where char is signed. If two
                // buttons share a letter, the first in template order gets the command. The focus
                // does not move.
                if (IsButton(*control) && mnemonic >= 0 &&
                    std::tolower(static_cast<unsigned char>(shown[mnemonic])) ==
                        std::tolower(static_cast<unsigned char>(key.ch))) {
                    Command(dialog, control->id);
                    break;
                }
            }
            break;
        default:
            break;
    }
}

MSG KeyMessage(Dialog& dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // The message is addressed to the focused control, or to the dialog itself when nothing has
    // the focus. Fields not set below stay zero.
    MSG msg{};
    msg.hwnd = dialog.focus ? static_cast<HWND>(dialog.focus) : static_cast<HWND>(&dialog);
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    return msg;
}

// One key press: key-down, then key-up, each to the thread's hooks in
// Win32's order (WH_KEYBOARD, then WH_MSGFILTER from the dialog loop), and
// the key-down (with its character) to the dialog unless a hook swallowed
// it. The help viewer stands for Win32's separate help program: the
// thread's hooks never see its keys.
void DeliverKey(const KeyPress& key) {
    Dialog* dialog = Innermost();
    if (dialog == nullptr) return;
    const bool hooks = dialog->kind != DialogKind::Help;
    const UINT virtual_key = VirtualKey(key);
    // The Win32 layout of a key's lparam: the repeat count 1 in the low word and the scan code
    // from bit 16. A scan code of 0x1C gives 0x001C0001 for the key-down and, with the two top
    // bits added, 0xC01C0001 for the key-up.
    const DWORD down = 1u | (ScanCode(key) << 16);
    const DWORD up = down | (1u << 30) | (1u << 31);  // previous state, transition
    bool swallowed = false;
    if (hooks) {
        swallowed = CallKeyboardHooks(virtual_key, LPARAM(down));
        // The filter hooks are asked only about a key that the keyboard hooks let through.
        if (!swallowed) {
            MSG msg = KeyMessage(*dialog, WM_KEYDOWN, virtual_key, LPARAM(down));
            swallowed = CallMessageFilterHooks(MSGF_DIALOGBOX, msg);
        }
        // Keys that carry a character pass the filter a second time as WM_CHAR. Swallowing either
        // message keeps the whole key from Act, which handles key-down and character as one.
        if (!swallowed && (key.key == Key::Char || key.key == Key::Space)) {
            MSG msg =
                KeyMessage(*dialog, WM_CHAR, static_cast<unsigned char>(key.ch), LPARAM(down));
            swallowed = CallMessageFilterHooks(MSGF_DIALOGBOX, msg);
        }
    }
    // This can take as long as a whole nested dialog: a command reaches the procedure, which may
    // call DialogBoxParamA, and that returns only when the new dialog has ended. The key-up below
    // follows after that.
    if (!swallowed) Act(*dialog, key);
    if (!hooks) return;
    // The key-up goes to the keyboard hooks even if the key-down was swallowed. A hook that
    // swallows it here keeps it from the filter hooks.
    if (CallKeyboardHooks(virtual_key, LPARAM(up))) return;
    // The key-up reaches whichever dialog loop runs now.
    Dialog* now = Innermost();
    if (now && now->kind != DialogKind::Help) {
        MSG msg = KeyMessage(*now, WM_KEYUP, virtual_key, LPARAM(up));
        CallMessageFilterHooks(MSGF_DIALOGBOX, msg);
    }
}

void ScreenCells(int& cols, int& rows) {
    // The terminal is asked for its size only while a session holds it open. In a script, or with
    // no dialog open, the script's screen size serves instead.
    if (M().session_open && !M().scripted)
        TerminalSize(cols, rows);
    else
        ScriptScreenSize(cols, rows);
}

void DrawDialog(Canvas& canvas, Dialog& dialog, bool active) {
    const Rect& frame = dialog.frame;
    canvas.Fill(frame, ' ');
    canvas.Frame(frame);
    // The caption bar is the frame's top edge: the caption, then the
    // context-help and close boxes.
    std::string boxes;
    if ((dialog.style & DS_CONTEXTHELP) || (dialog.ex_style & WS_EX_CONTEXTHELP)) boxes += "[?]";
    if (dialog.style & WS_SYSMENU) boxes += "[X]";
    std::string bar(size_t(frame.width), '-');
    bar.front() = bar.back() = '+';
    // The two corners and one dash before the boxes are kept free. A frame 30 wide with "[?][X]"
    // leaves 30 - 3 - 6 = 21 cells for the title, in columns 1 to 21; column 22 stays a dash and
    // the boxes take 23 to 28.
    int room = frame.width - 3 - int(boxes.size());
    if (!dialog.caption.empty() && room > 2) {
        std::string title = " " + dialog.caption + " ";
        // A title of 25 characters in a room of 21 keeps its first 18 and gets three dots. The
        // test above for a room of more than 2 keeps room - 3 from going negative.
        if (int(title.size()) > room) title = title.substr(0, size_t(room - 3)) + "...";
        bar.replace(1, title.size(), title);
    }
    // The boxes are left out when they would reach the left corner: six characters need a frame at
    // least 8 wide.
    if (frame.width - 1 - int(boxes.size()) > 0)
        bar.replace(size_t(frame.width - 1) - boxes.size(), boxes.size(), boxes);
    canvas.Text(frame.left, frame.top, bar, active ? kReverse : kPlain);
    // Dialogs beneath the innermost show neither a bold default nor a focused control, since keys
    // do not reach them.
    Control* current_default = active ? CurrentDefault(dialog) : nullptr;
    for (auto& control : dialog.controls) {
        // A copy is shifted from the client area to the screen; the control's own cells stay
        // relative to its dialog.
        Rect cells = control->cells;
        cells.left += ClientLeft(dialog);
        cells.top += ClientTop(dialog);
        DrawState state;
        state.focused = active && dialog.focus == control.get();
        state.is_default = control.get() == current_default;
        control->ops->draw(*control, canvas, cells, state);
    }
}

// The size is read anew each time, so a resized screen takes effect at the next refresh without
// any further bookkeeping.
void LayOutAll() {
    int cols = 0;
    int rows = 0;
    ScreenCells(cols, rows);
    for (Dialog* dialog : M().stack) LayOut(*dialog, cols, rows);
}

// The whole screen: the dialogs from the outermost, or the notice when one
// of them does not fit. Sets the cursor's place (col < 0: hidden).
Canvas Render(int& cursor_col, int& cursor_row) {
    // Render lays out for itself because dumps, checks and PlatformDialogScreenText call it
    // outside Refresh, possibly after a change that no refresh has seen.
    LayOutAll();
    int cols = 0;
    int rows = 0;
    ScreenCells(cols, rows);
    Canvas canvas(cols, rows);
    cursor_col = cursor_row = -1;
    if (M().stack.empty()) return canvas;
    if (!AllFit()) {
        // The loop keeps the last dialog that does not fit, the innermost such one, and the notice
        // names the size that one needs.
        Dialog* wanting = nullptr;
        for (Dialog* dialog : M().stack)
            if (!dialog->fits) wanting = dialog;
        auto lines =
            WrapWords(Format(texts::kTooSmall, wanting->need_cols, wanting->need_rows, cols, rows),
                      cols > 4 ? cols - 2 : cols);
        // Centred vertically: 2 lines on 24 rows start at row 11. A notice taller than the screen
        // starts at row 0, so its beginning is what shows.
        int top = rows > int(lines.size()) ? (rows - int(lines.size())) / 2 : 0;
        for (size_t i = 0; i < lines.size(); ++i)
            canvas.Text(0, top + int(i), Align(lines[i], cols, 1), kBold);
        return canvas;
    }
    // Drawn from the outermost inwards, so that inner dialogs cover the ones they overlap.
    for (Dialog* dialog : M().stack) DrawDialog(canvas, *dialog, dialog == Innermost());
    Dialog* dialog = Innermost();
    // The cursor belongs to the innermost dialog's focused control. With no focus, or a control
    // that reports no cursor, it stays hidden.
    if (Control* focus = dialog->focus) {
        Rect cells = focus->cells;
        cells.left += ClientLeft(*dialog);
        cells.top += ClientTop(*dialog);
        if (!focus->ops->cursor(*focus, cells, cursor_col, cursor_row))
            cursor_col = cursor_row = -1;
    }
    return canvas;
}

void Refresh() {
    // A script needs the layout, since AllFit decides whether keys and clicks count, but no
    // drawing: "dump" and "expect screen" render when they are asked for.
    if (M().scripted) {
        LayOutAll();
        return;
    }
    int col = 0;
    int row = 0;
    Canvas canvas = Render(col, row);
    ShowOnTerminal(canvas, col, row);
}

// Line breaks, quotes and backslashes are escaped so that any control text takes one line in a
// transcript and its end is unambiguous. The text a"b becomes "a\"b".
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char ch : text) {
        if (ch == '\r')
            quoted += "\\r";
        else if (ch == '\n')
            quoted += "\\n";
        else if (ch == '"' || ch == '\\')
            quoted += std::string("\\") + ch;
        else
            quoted += ch;
    }
    return quoted + "\"";
}

// An owner as a script names it: the name of one of our dialogs, "none", or
// "other" for a window that is not ours (a host's).
std::string OwnerName(const Dialog& dialog) {
    if (dialog.owner_handle == nullptr) return "none";
    // The handle is looked up, not followed, because it may be a host's window that is no Dialog
    // at all.
    Dialog* owner = DialogFromHandle(dialog.owner_handle);
    return owner ? owner->name : "other";
}

// One open dialog, as "dump" and "expect stack" show it.
std::string StackLine(const Dialog& dialog) {
    // A line reads, for example: ABOUT "About" focus 1 owner none. Focus 0 stands for no focused
    // control. The details, if there are any, come last.
    std::string line = dialog.name + " " + Quoted(dialog.caption) + " focus " +
                       std::to_string(dialog.focus ? dialog.focus->id : 0) + " owner " +
                       OwnerName(dialog);
    return dialog.details.empty() ? line : line + " " + dialog.details;
}

std::string DumpText(const std::string& label) {
    int col = 0;
    int row = 0;
    std::string text = "=== " + label + "\n" + Render(col, row).Lines() + "\n--- stack\n";
    // The stack section lists all open dialogs, outermost first, while the controls section covers
    // only the innermost.
    for (Dialog* dialog : M().stack) text += StackLine(*dialog) + "\n";
    text += "--- controls\n";
    if (Dialog* dialog = Innermost())
        for (auto& control : dialog->controls)
            text += std::to_string(control->id) + " " + control->ops->kind + " " +
                    Quoted(control->text) + "\n";
    return text + "---\n";
}

// Each kind of check reduces what is wanted and what is there to two strings, compared once at the
// end, so a failure can show both. A missing dialog or control gives a phrase such as "no dialog"
// instead of a value.
void Expect(const Event& event) {
    Dialog* dialog = Innermost();
    std::string expected;
    std::string found;
    if (strcasecmp(event.what.c_str(), "dialog") == 0) {
        expected = event.text;
        found = dialog ? dialog->name : "none";
    } else if (strcasecmp(event.what.c_str(), "focus") == 0) {
        expected = std::to_string(event.id);
        found = std::to_string(dialog && dialog->focus ? dialog->focus->id : 0);
    } else if (strcasecmp(event.what.c_str(), "depth") == 0) {
        expected = std::to_string(event.id);
        found = std::to_string(M().stack.size());
    } else if (strcasecmp(event.what.c_str(), "owner") == 0) {
        expected = event.text;
        found = dialog ? OwnerName(*dialog) : "no dialog";
    } else if (strcasecmp(event.what.c_str(), "caption") == 0) {
        expected = Quoted(event.text);
        found = dialog ? Quoted(dialog->caption) : "no dialog";
    } else if (strcasecmp(event.what.c_str(), "stack") == 0) {
        expected = event.text;
        found = dialog ? StackLine(*dialog) : "no dialog";
    } else if (strcasecmp(event.what.c_str(), "text") == 0) {
        expected = Quoted(event.text);
        Control* control = dialog ? FindControl(*dialog, event.id) : nullptr;
        found = control ? Quoted(control->text) : "no control " + std::to_string(event.id);
    } else {  // screen
        int col = 0;
        int row = 0;
        std::string lines = Render(col, row).Lines();
        expected = Quoted(event.text);
        // The screen check asks whether the text occurs somewhere in the rendered screen. A hit
        // copies the expected string so that the comparison below succeeds.
        found = lines.find(event.text) != std::string::npos ? expected : "a screen without it";
    }
    if (expected != found)
        ScriptFailed(event.line, Format(texts::kScriptExpected, event.what.c_str(),
                                        expected.c_str(), found.c_str()));
}

// No more input: every open dialog ends at once, so that nothing waits for
// keys that will never come.
void EndAll(const std::string& why) {
    ReportError(why);
    // Marking the dialogs does not unwind them. The innermost RunDialog sees its flag and returns
    // -1 to the procedure that opened it, then the next loop out does the same. A procedure that
    // answers by calling EndDialog on its own dialog replaces the -1 set here.
    for (Dialog* dialog : M().stack) {
        dialog->ended = true;
        dialog->result = -1;
    }
}

void Handle(const Event& event) {
    Dialog* dialog = Innermost();
    switch (event.type) {
        case EventType::Key:
            DeliverKey(event.key);
            break;
        case EventType::Resize:
            // A resized terminal needs no work here, because the next Refresh measures it again.
            if (M().scripted) SetScriptScreenSize(event.cols, event.rows);
            break;
        case EventType::Click:
            // A click is given as a command straight away, without moving the focus. It is dropped
            // while the too-small notice hides the dialogs.
            if (dialog && AllFit()) Command(*dialog, event.id);
            break;
        case EventType::Close:
            // Win32's default for WM_CLOSE in a dialog is IDCANCEL.
            if (dialog && AllFit() && Send(*dialog, WM_CLOSE, 0, 0) == 0 && !dialog->ended)
                Command(*dialog, IDCANCEL);
            break;
        case EventType::Dump:
            WriteTranscript(DumpText(event.text));
            break;
        case EventType::Check:
            CallScriptCheck(event.text);
            break;
        case EventType::Expect:
            Expect(event);
            break;
        case EventType::End:
            if (M().scripted) {
                // A script that runs out while dialogs are still open counts as failed.
                CountScriptFailure();
                EndAll(Format(texts::kScriptEnded, int(M().stack.size()),
                              dialog ? dialog->name.c_str() : "none"));
            } else {
                EndAll(texts::kInputGone);
            }
            break;
    }
}

bool OpenSession(const std::string& caller) {
    // A nested dialog uses the session that the outermost one opened.
    if (M().session_open) return true;
    std::string error;
    M().scripted = ScriptActive(error);
    // An error without an active script refuses the dialog; it does not fall back on the terminal.
    if (!error.empty() && !M().scripted) {
        ReportError(Format(texts::kCannotShow, caller.c_str(), error.c_str()));
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (!M().scripted && !OpenTerminal(error)) {
        ReportError(Format(texts::kCannotShow, caller.c_str(), error.c_str()));
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    // Set only once input and output are ready, so that after a failure the next dialog tries
    // again from the start.
    M().session_open = true;
    return true;
}

// Called when the last dialog has closed. The next one goes through OpenSession again and may then
// find a script where there was a terminal, or the reverse.
void CloseSession() {
    if (!M().scripted) CloseTerminal();
    M().session_open = false;
}

// Adding must come before WM_INITDIALOG, since the procedure's first GetDlgItem depends on it, and
// removal before the Dialog is destroyed. Removal walks the same list of controls, so a control
// taken out of it in between would leave its address behind in the map.
void Register(Dialog& dialog, bool add) {
    auto& live = M().live;
    if (add)
        live[&dialog] = WindowTag::Dialog;
    else
        live.erase(&dialog);
    for (auto& control : dialog.controls) {
        if (add)
            live[control.get()] = WindowTag::Control;
        else
            live.erase(control.get());
    }
}

// Class names compare without regard to case, as on Win32. For an unknown class MakeControl gives
// null, and DialogBoxParamA then refuses the whole dialog.
const ControlOps* OpsForClass(const char* class_name) {
    if (class_name == nullptr) return nullptr;
    if (strcasecmp(class_name, "BUTTON") == 0) return &kButtonOps;
    if (strcasecmp(class_name, "EDIT") == 0) return &kEditOps;
    if (strcasecmp(class_name, "STATIC") == 0) return &kStaticOps;
    if (strcasecmp(class_name, "HYPERTEXT") == 0) return &kHypertextOps;
    return nullptr;
}

// Templates are the module's own, as resources are on Win32: a table that
// a library the module depends on defines does not count.
const DialogTemplateTable* TemplateTable(HINSTANCE instance, std::string& error) {
    void* handle = instance;
    if (instance == nullptr) {
        // A null instance means the main program, as on Win32; dlopen of a null name gives its
        // handle.
        handle = dlopen(nullptr, RTLD_NOW);
    } else {
        std::string file_name;
        // The instance is used as a dlopen handle below, so a value that is no loaded module has
        // to be stopped before dlsym gets it.
        if (!LoadedModuleFileName(instance, file_name)) {
            error = texts::kBadModule;
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    void* symbol = dlsym(handle, WINPLAT_DIALOG_TEMPLATES_SYMBOL);
    // dlsym on a library's handle also searches the libraries it depends on. The link map of the
    // object that defines the symbol is therefore compared with the module's own, and a failed
    // query counts as a mismatch.
    if (symbol && instance) {
        link_map* own = nullptr;
        link_map* defining = nullptr;
        Dl_info info;
        if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
            dladdr1(symbol, &info, reinterpret_cast<void**>(&defining), RTLD_DL_LINKMAP) == 0 ||
            defining != own)
            symbol = nullptr;
    }
    // This only gives back the reference taken by dlopen above. The main program stays loaded, so
    // the table's address remains valid.
    if (instance == nullptr) dlclose(handle);
    if (symbol == nullptr) {
        error = texts::kNoTemplates;
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    return static_cast<const DialogTemplateTable*>(symbol);
}

std::string TemplateLabel(LPCSTR name) {
    // An integer name is a small number in place of a pointer and must not be read as a string.
    // MAKEINTRESOURCE(101) becomes "#101", which DialogBoxParamA then compares with the template
    // names like any other label.
    if (IS_INTRESOURCE(name)) return Format("#%u", unsigned(uintptr_t(name)));
    return name;
}

}  // namespace

void NotifyDialog(Control& control, WORD code) {
    Notify(control, code);
}

void ReportError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// The check that the API functions below put before the use of a dialog handle. It gives null for
// a null handle, a control's handle, a host's window and a dialog that has closed.
Dialog* DialogFromHandle(HWND window) {
    auto at = M().live.find(window);
    if (at == M().live.end() || at->second != WindowTag::Dialog) return nullptr;
    return static_cast<Dialog*>(window);
}

void ScreenSize(int& cols, int& rows) {
    ScreenCells(cols, rows);
}

std::unique_ptr<Control> MakeControl(Dialog& dialog, const DialogControlTemplate& item) {
    const ControlOps* ops = OpsForClass(item.class_name);
    if (ops == nullptr) return nullptr;
    auto control = std::make_unique<Control>();
    // The back pointer stays right when the owning unique_ptr is moved into RunDialog, because the
    // Dialog itself does not move.
    control->dialog = &dialog;
    control->id = item.id;
    control->ops = ops;
    control->style = item.style;
    control->ex_style = item.ex_style;
    control->x = item.x;
    control->y = item.y;
    control->cx = item.cx;
    control->cy = item.cy;
    control->text = item.text ? item.text : "";
    // Last, because text_set gets only the control and must find its style, size and text already
    // filled in.
    ops->text_set(*control);
    return control;
}

// Owns the dialog for its whole modal life and returns its result after the loop has ended. It
// returns -1, without having called the procedure, if no session can be opened.
INT_PTR RunDialog(std::unique_ptr<Dialog> dialog, LPARAM init_param, const std::string& caller) {
    if (!OpenSession(caller)) return -1;
    Register(*dialog, true);
    M().stack.push_back(dialog.get());
    HWND previous_active = M().active;
    M().active = dialog.get();
    // Set here because the initial focus below leaves the default alone.
    dialog->default_id = TemplateDefaultId(*dialog);
    Control* first = FirstTabStop(*dialog);
    // The procedure gets the first tab stop as wparam, as on Win32. It may move the focus, change
    // controls or even end the dialog here, so the first tab stop is worked out again afterwards,
    // and a dialog already ended is not shown at all.
    LRESULT wants_default_focus =
        Send(*dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init_param);
    // TRUE asks for the first tab stop. A procedure that returns FALSE and
    // sets no focus gets it too: Win32 focuses the first tab stop when the
    // dialog is activated.
    if (!dialog->ended && (wants_default_focus != 0 || dialog->focus == nullptr))
        MoveFocus(*dialog, FirstTabStop(*dialog), false);
    // The flag is looked at between events, so a procedure that calls EndDialog still runs to its
    // end, and so does the rest of that event's handling.
    while (!dialog->ended) {
        Refresh();
        Handle(M().scripted ? NextScriptEvent() : NextTerminalEvent());
    }
    // The back is this dialog: nested ones were run from inside the loop and have popped
    // themselves.
    M().stack.pop_back();
    Register(*dialog, false);
    // If the procedure made another window active, that choice stands. Otherwise the earlier one
    // returns if it is still a live dialog, else the innermost. This follows the pop and the
    // removal above, so the closing dialog cannot be picked.
    if (M().active == dialog.get())
        M().active = DialogFromHandle(previous_active) ? previous_active : Innermost();
    // Only the outermost dialog's end closes the session.
    if (M().stack.empty()) CloseSession();
    return dialog->result;
}

}  // namespace dialogs

using dialogs::Control;
using dialogs::Dialog;
using dialogs::DialogFromHandle;
using dialogs::M;

WINPLAT_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner,
                                           DLGPROC procedure, LPARAM init_param) {
    // Null is kept apart here because TemplateLabel would take it for the integer name 0 and give
    // "#0".
    std::string label = template_name ? dialogs::TemplateLabel(template_name) : "(null)";
    std::string caller = "DialogBoxParamA(" + label + ")";
    std::string error;
    const DialogTemplateTable* table = dialogs::TemplateTable(instance, error);
    const DialogTemplate* found = nullptr;
    if (table && template_name == nullptr) {
        error = dialogs::texts::kNoSuchTemplate;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    } else if (table) {
        // The first template whose name matches wins, without regard to case; entries without a
        // name are passed over.
        for (int i = 0; i < table->count && found == nullptr; ++i) {
            const DialogTemplate& candidate = table->templates[i];
            if (candidate.name && strcasecmp(candidate.name, label.c_str()) == 0)
                found = &candidate;
        }
        if (found == nullptr) {
            error = dialogs::texts::kNoSuchTemplate;
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        }
    }
    // A missing table and a missing template both end here, with the error text and last error set
    // by whichever step failed.
    if (found == nullptr) {
        dialogs::ReportError(
            dialogs::Format(dialogs::texts::kCannotShow, caller.c_str(), error.c_str()));
        return -1;
    }
    auto dialog = std::make_unique<Dialog>();
    dialog->name = found->name;
    dialog->procedure = procedure;
    // The pointer is null when the owner is a host's window, while owner_handle keeps what the
    // caller passed. OwnerName tells "none" from "other" by the handle.
    dialog->owner = DialogFromHandle(owner);
    dialog->owner_handle = owner;
    dialog->style = found->style;
    dialog->ex_style = found->ex_style;
    dialog->x = found->x;
    dialog->y = found->y;
    dialog->cx = found->cx;
    dialog->cy = found->cy;
    for (int i = 0; i < found->control_count; ++i) {
        auto control = dialogs::MakeControl(*dialog, found->controls[i]);
        // Nothing needs undoing: the half-built dialog is not yet registered or on the stack, and
        // its unique_ptr frees it.
        if (control == nullptr) {
            dialogs::ReportError(dialogs::Format(dialogs::texts::kCannotShow, caller.c_str(),
                                                 dialogs::texts::kUnknownClass));
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return -1;
        }
        dialog->controls.push_back(std::move(control));
    }
    return dialogs::RunDialog(std::move(dialog), init_param, caller);
}

// Only marks the dialog; RunDialog returns the result once the current event has been handled. A
// second call before that replaces the result. A dialog with others open above it ends after they
// have.
WINPLAT_API BOOL WINAPI EndDialog(HWND window, INT_PTR result) {
    Dialog* dialog = DialogFromHandle(window);
    if (dialog == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    dialog->ended = true;
    dialog->result = result;
    return TRUE;
}

WINPLAT_API HWND WINAPI GetDlgItem(HWND window, int id) {
    Dialog* dialog = DialogFromHandle(window);
    Control* control = dialog ? dialogs::FindControl(*dialog, id) : nullptr;
    // The last error tells a bad dialog handle from an id that the dialog does not have.
    if (control == nullptr)
        SetLastError(dialog ? DWORD(ERROR_CONTROL_ID_NOT_FOUND) : ERROR_INVALID_WINDOW_HANDLE);
    return control;
}

WINPLAT_API int WINAPI GetDlgCtrlID(HWND window) {
    Control* control = dialogs::ControlFromHandle(window);
    if (control == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // A control may itself have the id 0; the last error is set only for a bad handle.
    return control ? control->id : 0;
}

WINPLAT_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    if (Dialog* dialog = DialogFromHandle(window)) {
        dialog->caption = text ? text : "";
        return TRUE;
    }
    Control* control = dialogs::ControlFromHandle(window);
    if (control == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    control->text = text ? text : "";
    // Lets the control bring whatever it derives from its text into line before the procedure
    // hears of the change.
    control->ops->text_set(*control);
    // A single-line edit reports the new text as a change (a multi-line one
    // does not, as on Win32).
    if (dialogs::IsEdit(*control) && (control->style & ES_MULTILINE) == 0)
        dialogs::Notify(*control, EN_CHANGE);
    return TRUE;
}

WINPLAT_API BOOL WINAPI SetDlgItemTextA(HWND window, int id, LPCSTR text) {
    // GetDlgItem has already set the last error when it returns null.
    HWND control = GetDlgItem(window, id);
    return control ? SetWindowTextA(control, text) : FALSE;
}

WINPLAT_API UINT WINAPI GetDlgItemTextA(HWND window, int id, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    Dialog* dialog = DialogFromHandle(window);
    Control* control = dialog ? dialogs::FindControl(*dialog, id) : nullptr;
    if (control == nullptr) {
        // The buffer becomes an empty string, so a caller that ignores the result still reads a
        // terminated text.
        buffer[0] = '\0';
        return 0;
    }
    // One byte is kept for the terminator: "Settings" into a buffer of 8 gives "Setting" and
    // returns 7.
    size_t count = std::min(control->text.size(), size_t(size) - 1);
    control->text.copy(buffer, count);
    buffer[count] = '\0';
    return UINT(count);
}

WINPLAT_API LRESULT WINAPI SendDlgItemMessageA(HWND window, int id, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
    Dialog* dialog = DialogFromHandle(window);
    Control* control = dialog ? dialogs::FindControl(*dialog, id) : nullptr;
    // Only edits answer messages here, and only the two selection messages below; anything else
    // gives 0.
    if (control == nullptr || !dialogs::IsEdit(*control)) return 0;
    switch (message) {
        case EM_SETSEL:
            // The positions are ints, -1 included, as Win32 reads them.
            dialogs::EditSetSelection(*control, static_cast<int>(wparam), static_cast<int>(lparam));
            return 1;
        case EM_GETSEL:
            // For EM_GETSEL both parameters are addresses of DWORDs that receive the selection's
            // ends.
            return dialogs::EditGetSelection(*control, reinterpret_cast<DWORD*>(wparam),
                                             reinterpret_cast<DWORD*>(lparam));
        default:
            return 0;
    }
}

WINPLAT_API HWND WINAPI GetFocus(void) {
    Dialog* dialog = dialogs::Innermost();
    if (dialog == nullptr) return nullptr;
    // With no control focused the dialog itself counts as having the focus, as KeyMessage also
    // assumes.
    return dialog->focus ? static_cast<HWND>(dialog->focus) : static_cast<HWND>(dialog);
}

WINPLAT_API HWND WINAPI SetFocus(HWND window) {
    // Read before the change, and from the innermost dialog, even if the window belongs to another
    // one.
    HWND previous = GetFocus();
    if (window == nullptr) {
        if (Dialog* dialog = dialogs::Innermost()) dialogs::ChangeFocus(*dialog, nullptr);
        return previous;
    }
    if (Dialog* dialog = DialogFromHandle(window)) {
        // The dialog itself passes the focus on to its control.
        if (dialog->focus == nullptr) dialogs::ChangeFocus(*dialog, dialogs::FirstTabStop(*dialog));
        return previous;
    }
    Control* control = dialogs::ControlFromHandle(window);
    if (control == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The control's own dialog need not be the innermost; its focus then shows once the dialogs
    // above it have closed. Unlike MoveFocus, this neither selects an edit's text nor changes the
    // default button.
    dialogs::ChangeFocus(*control->dialog, control);
    return previous;
}

WINPLAT_API HWND WINAPI SetActiveWindow(HWND window) {
    if (DialogFromHandle(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Only the recorded handle changes. The order of the stack and the dialog that takes keys stay
    // as they are.
    HWND previous = M().active;
    M().active = window;
    return previous;
}

// The terminal has one foreground: the dialogs are always in it.
WINPLAT_API BOOL WINAPI SetForegroundWindow(HWND window) {
    return DialogFromHandle(window) != nullptr;
}

// Renders afresh into memory and writes nothing to the terminal. The result is the full length
// without the terminator, even when the buffer took less, so a call with a null buffer tells how
// much room is needed.
WINPLAT_API int PlatformDialogScreenText(char* buffer, int size) {
    int col = 0;
    int row = 0;
    std::string lines = dialogs::Render(col, row).Lines();
    if (buffer && size > 0) {
        size_t count = std::min(lines.size(), size_t(size) - 1);
        lines.copy(buffer, count);
        buffer[count] = '\0';
    }
    return int(lines.size());
}

WINPLAT_API int PlatformDialogStack(HWND* dialogs, int count) {
    auto& stack = M().stack;
    // Outermost first, at most count entries; a null array is allowed and copies nothing. The
    // parameter hides the namespace of the same name here. The result is the full depth, which may
    // exceed what was copied.
    for (int i = 0; dialogs && i < count && i < int(stack.size()); ++i) dialogs[i] = stack[i];
    return int(stack.size());
}

WINPLAT_API int PlatformDialogName(HWND window, char* buffer, int size) {
    Dialog* dialog = DialogFromHandle(window);
    if (dialog == nullptr) {
        // An unknown handle gives an empty name and 0.
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    if (buffer && size > 0) {
        size_t count = std::min(dialog->name.size(), size_t(size) - 1);
        dialog->name.copy(buffer, count);
        buffer[count] = '\0';
    }
    // The full length, as in PlatformDialogScreenText, so a result of size or more means the name
    // was cut.
    return int(dialog->name.size());
}
