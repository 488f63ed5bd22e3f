// Keys and what they mean. The terminal and the script both turn their input
// into Key values; one table then maps a key, by the kind of control that
// has the focus, to an action, so that no control tests raw keys itself.
#pragma once

#include <string>

#include "posix_winuser.h"

namespace dialogs {

enum class Key {
    None,
    Char,  // a printable character
    Space,
    Tab,
    BackTab,
    Enter,
    Escape,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Backspace,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

struct KeyPress {
    Key key = Key::None;
    char ch = 0;  // for Key::Char and Key::Space
};

enum class Action {
    None,
    NextControl,      // Tab
    PreviousControl,  // Shift-Tab
    Ok,               // Enter: focused button, else default button, else 1
    Cancel,           // Escape: command 2
    Press,            // click the focused button
    GroupPrevious,    // arrows between the buttons of a group
    GroupNext,
    Mnemonic,  // a character that may click the button it marks
    InsertChar,
    CaretLeft,
    CaretRight,
    CaretHome,
    CaretEnd,
    DeleteBack,
    DeleteForward,
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    Top,
    Bottom,
    NextLink,  // the help viewer's hypertext
    PreviousLink,
    FollowLink,
    GoBack,
    ShowKeys,
};

// What the focused control is, for the key table.
enum class KeyClass {
    Dialog,  // no focused control, or one that takes no keys itself
    Button,
    LineEdit,
    TextBox,    // multi-line edit: the explanation box
    Hypertext,  // the help viewer's text with its links
};

// The table: the action for a key with the focus on a control of the class.
Action ActionFor(const KeyPress& key, KeyClass focused);

// The Win32 virtual-key code and scan code of a key, for the hooks.
UINT VirtualKey(const KeyPress& key);
UINT ScanCode(const KeyPress& key);

// A key by its script name ("Tab", "S-Tab", "F1", ...; case-insensitive).
bool KeyByName(const std::string& name, KeyPress& key);

}  // namespace dialogs
