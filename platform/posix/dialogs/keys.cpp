/*
 * Turns key presses into actions, Win32 key codes and script names through two constant tables.
 * One table gives the named keys their script name, virtual-key code and scan code; the other
 * gives an action for a pair of focused control kind and key. Both are searched from the top and
 * the first match wins, so the order of rows matters if a pair is ever repeated. For one press,
 * DeliverKey takes the codes first, for the hooks, and asks for the action only when no hook
 * swallowed the key. Nothing here keeps state between calls.
 */
#include "keys.h"

#include <strings.h>

#include <cctype>
#include <iterator>

namespace dialogs {

namespace {

struct KeyInfo {
    Key key;
    const char* name;
    // Not unique: Tab and S-Tab share VK_TAB, so a hook cannot tell them apart by this code.
    UINT virtual_key;
    // DeliverKey shifts this into the message's lParam from bit 16 up.
    UINT scan_code;
};

// Key::Char and Key::None have no row, so a lookup of either finds nothing. The scan codes of F11
// and F12 do not follow on from F10's, so they cannot be computed from F1's as the virtual-key
// codes are.
constexpr KeyInfo kKeys[] = {
    {Key::Space, "Space", VK_SPACE, 0x39},    {Key::Tab, "Tab", VK_TAB, 0x0F},
    {Key::BackTab, "S-Tab", VK_TAB, 0x0F},    {Key::Enter, "Enter", VK_RETURN, 0x1C},
    {Key::Escape, "Escape", VK_ESCAPE, 0x01}, {Key::Left, "Left", VK_LEFT, 0x4B},
    {Key::Right, "Right", VK_RIGHT, 0x4D},    {Key::Up, "Up", VK_UP, 0x48},
    {Key::Down, "Down", VK_DOWN, 0x50},       {Key::Home, "Home", VK_HOME, 0x47},
    {Key::End, "End", VK_END, 0x4F},          {Key::PageUp, "PgUp", VK_PRIOR, 0x49},
    {Key::PageDown, "PgDn", VK_NEXT, 0x51},   {Key::Backspace, "Backspace", VK_BACK, 0x0E},
    {Key::Delete, "Delete", VK_DELETE, 0x53}, {Key::F1, "F1", VK_F1, 0x3B},
    {Key::F2, "F2", VK_F1 + 1, 0x3C},         {Key::F3, "F3", VK_F1 + 2, 0x3D},
    {Key::F4, "F4", VK_F1 + 3, 0x3E},         {Key::F5, "F5", VK_F1 + 4, 0x3F},
    {Key::F6, "F6", VK_F1 + 5, 0x40},         {Key::F7, "F7", VK_F1 + 6, 0x41},
    {Key::F8, "F8", VK_F1 + 7, 0x42},         {Key::F9, "F9", VK_F1 + 8, 0x43},
    {Key::F10, "F10", VK_F1 + 9, 0x44},       {Key::F11, "F11", VK_F1 + 10, 0x57},
    {Key::F12, "F12", VK_F1 + 11, 0x58},
};

// A row whose action is None still counts as a match: it keeps the key from falling through to the
// dialog's rows.
struct Binding {
    KeyClass focused;
    Key key;
    Action action;
};

// Keys the focused control takes first; whatever is not here goes to the
// dialog's rows at the end. As in Win32, Tab, Enter and Escape belong to the
// dialog in every control, the multi-line edit included.
constexpr Binding kBindings[] = {
    {KeyClass::Button, Key::Space, Action::Press},
    {KeyClass::Button, Key::Left, Action::GroupPrevious},
    {KeyClass::Button, Key::Up, Action::GroupPrevious},
    {KeyClass::Button, Key::Right, Action::GroupNext},
    {KeyClass::Button, Key::Down, Action::GroupNext},
    {KeyClass::Button, Key::Char, Action::Mnemonic},

    {KeyClass::LineEdit, Key::Char, Action::InsertChar},
    {KeyClass::LineEdit, Key::Space, Action::InsertChar},
    {KeyClass::LineEdit, Key::Left, Action::CaretLeft},
    {KeyClass::LineEdit, Key::Right, Action::CaretRight},
    {KeyClass::LineEdit, Key::Home, Action::CaretHome},
    {KeyClass::LineEdit, Key::End, Action::CaretEnd},
    {KeyClass::LineEdit, Key::Backspace, Action::DeleteBack},
    {KeyClass::LineEdit, Key::Delete, Action::DeleteForward},

    // Read-only: characters change nothing and are not mnemonics there.
    {KeyClass::TextBox, Key::Char, Action::None},
    {KeyClass::TextBox, Key::Space, Action::None},
    {KeyClass::TextBox, Key::Up, Action::LineUp},
    {KeyClass::TextBox, Key::Left, Action::LineUp},
    {KeyClass::TextBox, Key::Down, Action::LineDown},
    {KeyClass::TextBox, Key::Right, Action::LineDown},
    {KeyClass::TextBox, Key::PageUp, Action::PageUp},
    {KeyClass::TextBox, Key::PageDown, Action::PageDown},
    {KeyClass::TextBox, Key::Home, Action::Top},
    {KeyClass::TextBox, Key::End, Action::Bottom},

    // The help viewer: Tab moves between links, not controls; Escape still
    // closes it.
    {KeyClass::Hypertext, Key::Char, Action::None},
    {KeyClass::Hypertext, Key::Space, Action::None},
    {KeyClass::Hypertext, Key::Tab, Action::NextLink},
    {KeyClass::Hypertext, Key::BackTab, Action::PreviousLink},
    {KeyClass::Hypertext, Key::Enter, Action::FollowLink},
    {KeyClass::Hypertext, Key::Backspace, Action::GoBack},
    {KeyClass::Hypertext, Key::F1, Action::ShowKeys},
    {KeyClass::Hypertext, Key::Up, Action::LineUp},
    {KeyClass::Hypertext, Key::Down, Action::LineDown},
    {KeyClass::Hypertext, Key::PageUp, Action::PageUp},
    {KeyClass::Hypertext, Key::PageDown, Action::PageDown},
    {KeyClass::Hypertext, Key::Home, Action::Top},
    {KeyClass::Hypertext, Key::End, Action::Bottom},

    {KeyClass::Dialog, Key::Tab, Action::NextControl},
    {KeyClass::Dialog, Key::BackTab, Action::PreviousControl},
    {KeyClass::Dialog, Key::Enter, Action::Ok},
    {KeyClass::Dialog, Key::Escape, Action::Cancel},
    {KeyClass::Dialog, Key::Char, Action::Mnemonic},
};

// Null for a key without a row; callers must test for it.
const KeyInfo* Info(Key key) {
    for (const auto& info : kKeys)
        if (info.key == key) return &info;
    return nullptr;
}

}  // namespace

// Two passes: the focused class's own rows, then the dialog's. Enter in a LineEdit has no row of
// its own and becomes Ok; a letter in a TextBox stops at its None row in the first pass, so it
// never reaches Mnemonic and clicks no button.
Action ActionFor(const KeyPress& key, KeyClass focused) {
    for (const auto& binding : kBindings)
        if (binding.focused == focused && binding.key == key.key) return binding.action;
    for (const auto& binding : kBindings)
        if (binding.focused == KeyClass::Dialog && binding.key == key.key) return binding.action;
    return Action::None;
}

// The US keyboard's keys for the characters; the hooks look at F1 only, but
// every key reaches them, as on Win32.
UINT VirtualKey(const KeyPress& key) {
    if (key.key != Key::Char) {
        const KeyInfo* info = Info(key.key);
        return info ? info->virtual_key : 0;
    }
    // The character functions below are undefined for negative values, which a plain char can hold
    // for bytes above 127.
    unsigned char ch = static_cast<unsigned char>(key.ch);
    // Letters use the capital's code for both cases: 'a' and 'A' both give 0x41.
    if (std::isalpha(ch)) return std::toupper(ch);
    if (std::isdigit(ch)) return ch;
    switch (ch) {
        case ';':
        case ':':
            return VK_OEM_1;
        case '=':
        case '+':
            return VK_OEM_PLUS;
        case ',':
        case '<':
            return VK_OEM_COMMA;
        case '-':
        case '_':
            return VK_OEM_MINUS;
        case '.':
        case '>':
            return VK_OEM_PERIOD;
        case '/':
        case '?':
            return VK_OEM_2;
        // Shifted digits give the digit's key, so '!' and '1' look alike here; the character
        // itself travels in DeliverKey's WM_CHAR.
        case '!':
            return '1';
        case '@':
            return '2';
        case '#':
            return '3';
        case '$':
            return '4';
        case '%':
            return '5';
        case '^':
            return '6';
        case '&':
            return '7';
        case '*':
            return '8';
        case '(':
            return '9';
        case ')':
            return '0';
        // Characters not listed, such as quotes and brackets, have no code; the hooks are still
        // called, with 0.
        default:
            return 0;
    }
}

// Gives 0 for every Key::Char press, since characters have no row in the table.
UINT ScanCode(const KeyPress& key) {
    const KeyInfo* info = Info(key.key);
    return info ? info->scan_code : 0;
}

// On an unknown name returns false and leaves the key as it was. Single characters are not names
// here, so "a" fails.
bool KeyByName(const std::string& name, KeyPress& key) {
    for (const auto& info : kKeys) {
        if (strcasecmp(info.name, name.c_str()) == 0) {
            key.key = info.key;
            // Space needs its character because a LineEdit inserts it like any other; for the
            // rest, 0 clears whatever the caller's KeyPress held before.
            key.ch = info.key == Key::Space ? ' ' : 0;
            return true;
        }
    }
    return false;
}

}  // namespace dialogs
