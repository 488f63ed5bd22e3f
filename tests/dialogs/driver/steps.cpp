// Script: the language of the POSIX dialogs' scripted input
// (platform/include/posix_dialog_script.h), one step per line; blank lines
// and lines starting with # are skipped, verbs and key names are read
// whatever their case. Every "expect" waits until its condition holds,
// giving up after 30 seconds (a Wine process, such as the help viewer, is
// slow to start on a loaded machine); "commands" and "hooks" take what was
// seen since the last look. The steps the POSIX dialogs know:
//   key NAME [COUNT]        press and release a key COUNT times: the POSIX
//                           names (Tab, S-Tab, Enter, Escape, Space, F1 ...
//                           F12, Left, Right, Up, Down, Home, End, PgUp,
//                           PgDn, Backspace, Delete) or a letter or digit,
//                           with S- / C- / A- before it for Shift, Control
//                           and Alt (A-F4, S-End)
//   type TEXT               type TEXT as key strokes wherever the focus is
//   set ID TEXT             edit ID gets the focus as Tab brings it (its
//                           text selected) and TEXT replaces it key by key
//   click ID                post WM_COMMAND(ID, BN_CLICKED), as a button would
//   close                   post WM_CLOSE to the innermost window
//   dump                    print the innermost window's controls
//   expect dialog NAME      the innermost window is dialog NAME
//                           (MessageBox: a message box; none: no dialog)
//   expect focus ID         the control with the keyboard focus (0: none)
//   expect text ID TEXT     a control's text (the rest of the line; \n for
//                           a line break; nothing for an empty text)
//   expect caption TEXT     the innermost window's caption
//   expect depth N          N dialogs are open (message boxes count)
//   expect owner NAME       the dialog that owns the innermost window (none:
//                           no owner; other: a window that is not a dialog)
//   expect screen TEXT      a window on the screen, of this process or
//                           another (the help viewer, its messages), shows
//                           TEXT in its caption or one of its controls
// Steps for what only real Win32 windows have:
//   expect open NAME...     the open dialogs, outermost first (MessageBox
//                           for a message box)
//   expect menu [open|none] the dialogs' thread is (not) in a menu's loop
//   expect commands [ID...] the WM_COMMANDs the dialogs received since the
//                           last look (or the start), in order: the id, or
//                           id/code for a notification other than
//                           BN_CLICKED (101/256: EN_SETFOCUS of 101);
//                           EN_CHANGE and EN_UPDATE are left out; ID+ (or
//                           id/code+) stands for one or more in a row
//   expect hooks [EVENT...] the events the --hooks hooks saw since the last
//                           look: keyboard:VK:down|up (WH_KEYBOARD) and
//                           msgfilter:CODE:down|up:VK (WH_MSGFILTER, CODE 0
//                           for MSGF_DIALOGBOX, 2 for MSGF_MENU); only
//                           F1, TAB, RETURN and ESCAPE are recorded
//   expect selection ID START END  an edit control's selection (EM_GETSEL)
//   expect full ID          an edit control's text is as wide as fits its
//                           formatting rectangle: one more of its last
//                           character would not fit
//   mouse ID                a real left click on the middle of control ID
//   set-text ID TEXT        set a control's text (ID "caption": the window's
//                           caption) as a dialog procedure would
//   close-windows           answer every window of other processes (Cancel,
//                           No, OK or close, whichever it has), so that a
//                           WinHelpA waiting for the viewer returns
//   clear                   forget the commands and hook events seen so far
//   log                     print the open dialogs, the focus and the
//                           commands since the last look, checking nothing
//   screenshot NAME [screen] NAME.png of the innermost window, or of the
//                           whole screen (the runner writes it and answers on
//                           standard input)
//   end RESULT              --template: end the innermost dialog
//   open NAME               --template: the innermost dialog runs template
//                           NAME modally, owned by itself
//   msgbox TEXT             --template: the innermost dialog shows an error
//                           message box with TEXT (MB_OK); its result shows
//                           in commands as msgbox:RESULT
//   winhelp FILE COMMAND DATA --template: the innermost dialog calls WinHelpA
//                           (COMMAND: finder or context); its result shows
//                           in commands as winhelp:RESULT
#include "steps.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "checks.h"
#include "input.h"
#include "known_dialogs.h"
#include "screenshot.h"
#include "template_dialog.h"
#include "windows_seen.h"

namespace driver {

namespace {

bool KeyStep(const Line& line, std::string* error) {
    if (line.words.size() < 2 || line.words.size() > 3) return false;
    int count = line.words.size() == 3 ? std::atoi(line.words[2].c_str()) : 1;
    if (count < 1) return false;
    for (int i = 0; i < count; ++i) {
        if (!PressKey(line.words[1], error)) return false;
        Settle();
    }
    return true;
}

bool TypeStep(const Line& line, std::string* error) {
    bool ok = TypeText(RestAfter(line.text, 1), error);
    Settle();
    return ok;
}

// The edit gets the focus as Tab brings it (its whole text selected), and
// the new text replaces the old key by key.
bool SetStep(const Line& line, std::string* error) {
    if (line.words.size() < 2) return false;
    HWND control = ControlOf(line.dialog, line.words[1], error);
    if (!control) return false;
    SendMessageA(line.dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    Settle();
    if (FocusName(line.dialog) != line.words[1]) {
        *error = "control " + line.words[1] + " does not take the focus";
        return false;
    }
    SendMessageA(control, EM_SETSEL, 0, -1);
    std::string text = RestAfter(line.text, 2);
    bool ok = text.empty() ? (TextOf(control).empty() || PressKey("Backspace", error))
                           : TypeText(text, error);
    Settle();
    return ok;
}

bool ClickStep(const Line& line, std::string* error) {
    if (line.words.size() != 2) return false;
    HWND control = ControlOf(line.dialog, line.words[1], error);
    if (!control) return false;
    PostMessageA(line.dialog, WM_COMMAND, MAKEWPARAM(std::atoi(line.words[1].c_str()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
    Settle();
    return true;
}

bool CloseStep(const Line& line, std::string*) {
    PostMessageA(line.dialog, WM_CLOSE, 0, 0);
    Settle();
    return true;
}

bool DumpStep(const Line& line, std::string*) {
    Dump(line.dialog);
    return true;
}

bool MouseStep(const Line& line, std::string* error) {
    if (line.words.size() != 2) return false;
    HWND control = ControlOf(line.dialog, line.words[1], error);
    if (!control) return false;
    Click(control);
    Settle();
    return true;
}

bool SetTextStep(const Line& line, std::string* error) {
    if (line.words.size() < 2) return false;
    HWND control =
        line.words[1] == "caption" ? line.dialog : ControlOf(line.dialog, line.words[1], error);
    if (!control) return false;
    std::string text = RestAfter(line.text, 2);
    // A line break in an edit control is CR LF.
    std::string converted;
    for (char c : text) {
        if (c == '\n' && ClassOf(control) == "Edit")
            converted += "\r\n";
        else
            converted.push_back(c);
    }
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(converted.c_str()));
    Settle();
    return true;
}

bool ClearStep(const Line&, std::string*) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_commands.clear();
    g_hook_events.clear();
    return true;
}

bool LogStep(const Line& line, std::string*) {
    std::string seen;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string& id : g_commands) seen += (seen.empty() ? "" : " ") + id;
        g_commands.clear();
        std::string events;
        for (const std::string& event : g_hook_events) events += " " + event;
        g_hook_events.clear();
        if (!events.empty()) seen += "; hooks" + events;
    }
    std::printf("  open %s; focus %s; commands %s\n", StackText().c_str(),
                FocusName(line.dialog).c_str(), seen.empty() ? "(none)" : seen.c_str());
    return true;
}

bool CloseWindowsStep(const Line&, std::string*) {
    CloseForeignWindows();
    Settle();
    return true;
}

bool OpenStep(const Line& line, std::string*) {
    if (line.words.size() != 2) return false;
    PostMessageA(line.dialog, kOpenRequest, 0,
                 reinterpret_cast<LPARAM>(new std::string(line.words[1])));
    Settle();
    return true;
}

bool MessageBoxStep(const Line& line, std::string*) {
    PostMessageA(line.dialog, kMessageRequest, 0,
                 reinterpret_cast<LPARAM>(new std::string(RestAfter(line.text, 1))));
    Settle();
    return true;
}

bool WinHelpStep(const Line& line, std::string*) {
    if (line.words.size() != 4) return false;
    UINT command = line.words[2] == "finder" ? HELP_FINDER : HELP_CONTEXT;
    g_help_data = static_cast<uintptr_t>(std::strtoul(line.words[3].c_str(), nullptr, 10));
    PostMessageA(line.dialog, kHelpRequest, command,
                 reinterpret_cast<LPARAM>(new std::string(line.words[1])));
    Settle();
    return true;
}

bool EndStep(const Line& line, std::string*) {
    if (line.words.size() != 2) return false;
    PostMessageA(line.dialog, kEndRequest, std::atoi(line.words[1].c_str()), 0);
    Settle();
    return true;
}

struct Verb {
    const char* name;
    bool needs_dialog;
    StepFn run;
};

// The verbs: the POSIX dialogs' own (expect, key, type, set, click, close,
// dump), then those that act on what only real Win32 windows have.
constexpr Verb kVerbs[] = {
    {.name = "expect", .needs_dialog = false, .run = Expect},
    {.name = "key", .needs_dialog = true, .run = KeyStep},
    {.name = "type", .needs_dialog = true, .run = TypeStep},
    {.name = "set", .needs_dialog = true, .run = SetStep},
    {.name = "click", .needs_dialog = true, .run = ClickStep},
    {.name = "close", .needs_dialog = true, .run = CloseStep},
    {.name = "dump", .needs_dialog = true, .run = DumpStep},
    {.name = "mouse", .needs_dialog = true, .run = MouseStep},
    {.name = "set-text", .needs_dialog = true, .run = SetTextStep},
    {.name = "clear", .needs_dialog = false, .run = ClearStep},
    {.name = "log", .needs_dialog = false, .run = LogStep},
    {.name = "close-windows", .needs_dialog = false, .run = CloseWindowsStep},
    {.name = "open", .needs_dialog = true, .run = OpenStep},
    {.name = "msgbox", .needs_dialog = true, .run = MessageBoxStep},
    {.name = "winhelp", .needs_dialog = true, .run = WinHelpStep},
    {.name = "end", .needs_dialog = true, .run = EndStep},
    {.name = "screenshot", .needs_dialog = true, .run = ScreenshotStep},
};

}  // namespace

// Runs one step; false with `error` set when it fails.
bool Step(const std::string& text, std::string* error) {
    Line line{text, Words(text), Innermost()};
    for (const Verb& verb : kVerbs) {
        if (!Is(line.words[0], verb.name)) continue;
        if (verb.needs_dialog && !line.dialog) {
            *error = "no dialog is open";
            return false;
        }
        if (verb.run(line, error)) return true;
        if (error->empty()) *error = "cannot read the step";
        return false;
    }
    *error = "cannot read the step";
    return false;
}

}  // namespace driver
