/*
 * Turns key names, text and clicks into input events sent with SendInput. PressKey and TypeText
 * both reduce their argument to a virtual key and its modifiers, which PressWithModifiers sends as
 * separate presses and releases. The events go wherever the system directs input at that moment,
 * not to a window named here, so the right window must have the focus first.
 */
#include "input.h"

#include <cctype>

#include "script_line.h"

namespace driver {

namespace {

struct KeyName {
    const char* name;
    WORD vk;
};
// The POSIX dialogs' key names (case does not matter there either).
const KeyName kKeys[] = {
    {"Tab", VK_TAB},        {"Enter", VK_RETURN},  {"Escape", VK_ESCAPE}, {"Space", VK_SPACE},
    {"Up", VK_UP},          {"Down", VK_DOWN},     {"Left", VK_LEFT},     {"Right", VK_RIGHT},
    {"Home", VK_HOME},      {"End", VK_END},       {"PgUp", VK_PRIOR},    {"PgDn", VK_NEXT},
    {"Backspace", VK_BACK}, {"Delete", VK_DELETE}, {"F1", VK_F1},         {"F2", VK_F2},
    {"F3", VK_F3},          {"F4", VK_F4},         {"F5", VK_F5},         {"F6", VK_F6},
    {"F7", VK_F7},          {"F8", VK_F8},         {"F9", VK_F9},         {"F10", VK_F10},
    {"F11", VK_F11},        {"F12", VK_F12}};

void SendKey(WORD vk, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // These keys have twins on the numeric keypad with the same virtual key, and the extended flag
    // is what tells the two apart.
    switch (vk) {
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_DELETE:
            input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
            break;
        default:
            break;
    }
    SendInput(1, &input, sizeof input);
}

// Modifiers go down before the key and come up after it in reverse order. For S-Tab that is Shift
// down, Tab down, Tab up, Shift up, so nothing stays held for the next key.
void PressWithModifiers(WORD vk, bool shift, bool control, bool alt) {
    if (shift) SendKey(VK_SHIFT, false);
    if (control) SendKey(VK_CONTROL, false);
    if (alt) SendKey(VK_MENU, false);
    SendKey(vk, false);
    SendKey(vk, true);
    if (alt) SendKey(VK_MENU, true);
    if (control) SendKey(VK_CONTROL, true);
    if (shift) SendKey(VK_SHIFT, true);
}

}  // namespace

bool PressKey(const std::string& key_name, std::string* error) {
    std::string rest = key_name;
    bool shift = false, control = false, alt = false;
    // S- (as in S-Tab), C- and A- hold Shift, Control and Alt.
    for (;;) {
        // Prefixes are peeled off one at a time and can be combined: "C-S-End" sets control, then
        // shift, and leaves "End". At least one character must follow the dash, so a bare "S-"
        // ends up as an unknown key.
        if (rest.size() > 2 && rest[1] == '-' && (rest[0] == 'S' || rest[0] == 's')) {
            shift = true;
        } else if (rest.size() > 2 && rest[1] == '-' && (rest[0] == 'C' || rest[0] == 'c')) {
            control = true;
        } else if (rest.size() > 2 && rest[1] == '-' && (rest[0] == 'A' || rest[0] == 'a')) {
            alt = true;
        } else {
            break;
        }
        rest = rest.substr(2);
    }
    WORD vk = 0;
    for (const KeyName& key : kKeys) {
        if (Is(rest, key.name)) vk = key.vk;
    }
    // The virtual keys of letters and digits equal their upper case ASCII codes, so "a" becomes
    // 0x41. Shift is not implied by an upper case letter here.
    if (!vk && rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
        vk = static_cast<WORD>(std::toupper(static_cast<unsigned char>(rest[0])));
    }
    // Nothing has been sent up to this point, so an unknown name leaves no modifier pressed.
    if (!vk) {
        *error = "unknown key " + key_name;
        return false;
    }
    PressWithModifiers(vk, shift, control, alt);
    return true;
}

bool TypeText(const std::string& text, std::string* error) {
    for (char c : text) {
        // The low byte is the virtual key and the high byte the modifiers: 1 Shift, 2 Control, 4
        // Alt. On a US layout "A" gives 0x0141, that is Shift with key 0x41. A character that no
        // key types stops the loop, with those before it already sent.
        SHORT scan = VkKeyScanA(c);
        if (scan == -1) {
            *error = std::string("no key types '") + c + "'";
            return false;
        }
        PressWithModifiers(LOBYTE(scan), HIBYTE(scan) & 1, HIBYTE(scan) & 2, HIBYTE(scan) & 4);
    }
    return true;
}

void Click(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    int x = (rect.left + rect.right) / 2;
    int y = (rect.top + rect.bottom) / 2;
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) input.type = INPUT_MOUSE;
    // Absolute mouse positions run from 0 to 65535 across the primary screen whatever its
    // resolution: x 960 on a screen 1920 wide becomes 32768.
    inputs[0].mi.dx = x * 65536 / GetSystemMetrics(SM_CXSCREEN);
    inputs[0].mi.dy = y * 65536 / GetSystemMetrics(SM_CYSCREEN);
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // The button events carry no position and act where the cursor is, so the move has to come
    // first. Sent in one call, the three cannot be interleaved with other input.
    SendInput(3, inputs, sizeof(INPUT));
}

}  // namespace driver
