// Key delivery: each key press to the thread's hooks in Win32's order, then
// as an action to the focused control or the dialog.
#include <cctype>

#include "hooks.h"
#include "manager.h"
#include "text_layout.h"

namespace dialogs {

namespace {

void Act(Dialog& dialog, const KeyPress& key) {
    Control* focus = dialog.focus;
    Action action = ActionFor(key, focus ? focus->ops->key_class(*focus) : KeyClass::Dialog);
    // Under the notice that the terminal is too small only Escape works.
    if (!AllFit() && action != Action::Cancel) return;
    if (focus && action != Action::None) {
        ActResult result = focus->ops->act(*focus, action, key.ch);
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
            if (focus && IsButton(*focus)) Command(dialog, focus->id);
            break;
        case Action::Mnemonic:
            for (auto& control : dialog.controls) {
                int mnemonic = -1;
                std::string shown = StripMnemonic(control->text, &mnemonic);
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
    MSG msg{};
    msg.hwnd = dialog.focus ? static_cast<HWND>(dialog.focus) : static_cast<HWND>(&dialog);
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    return msg;
}

}  // namespace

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
    const DWORD down = 1u | (ScanCode(key) << 16);
    const DWORD up = down | (1u << 30) | (1u << 31);  // previous state, transition
    bool swallowed = false;
    if (hooks) {
        swallowed = CallKeyboardHooks(virtual_key, LPARAM(down));
        if (!swallowed) {
            MSG msg = KeyMessage(*dialog, WM_KEYDOWN, virtual_key, LPARAM(down));
            swallowed = CallMessageFilterHooks(MSGF_DIALOGBOX, msg);
        }
        if (!swallowed && (key.key == Key::Char || key.key == Key::Space)) {
            MSG msg =
                KeyMessage(*dialog, WM_CHAR, static_cast<unsigned char>(key.ch), LPARAM(down));
            swallowed = CallMessageFilterHooks(MSGF_DIALOGBOX, msg);
        }
    }
    if (!swallowed) Act(*dialog, key);
    if (!hooks) return;
    if (CallKeyboardHooks(virtual_key, LPARAM(up))) return;
    // The key-up reaches whichever dialog loop runs now.
    Dialog* now = Innermost();
    if (now && now->kind != DialogKind::Help) {
        MSG msg = KeyMessage(*now, WM_KEYUP, virtual_key, LPARAM(up));
        CallMessageFilterHooks(MSGF_DIALOGBOX, msg);
    }
}

bool SetField(int id, const std::string& text) {
    Dialog* dialog = Innermost();
    Control* field = dialog ? FindControl(*dialog, id) : nullptr;
    if (field == nullptr || !IsEdit(*field) || !field->ops->takes_focus(*field) ||
        (field->style & WS_DISABLED))
        return false;
    MoveFocus(*dialog, field, true);
    // Deleting the selected text first leaves the field empty for an empty
    // text, and typing then starts from nothing as a user's would.
    DeliverKey(KeyPress{Key::Delete, 0});
    for (char ch : text) {
        if (Innermost() != dialog || dialog->focus != field) break;
        DeliverKey(ch == ' ' ? KeyPress{Key::Space, ' '} : KeyPress{Key::Char, ch});
    }
    return true;
}

}  // namespace dialogs
