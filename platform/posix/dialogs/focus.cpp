// Focus and tab order: the tab stops in template order, the groups the
// arrows move in, the default button Enter presses, and the focus changes
// the edits report.
#include "manager.h"

namespace dialogs {

namespace {

bool CanFocus(const Control& control) {
    return control.ops->takes_focus(control) && (control.style & WS_DISABLED) == 0;
}

std::vector<Control*> TabStops(Dialog& dialog) {
    std::vector<Control*> stops;
    for (auto& control : dialog.controls)
        if (CanFocus(*control) && (control->style & WS_TABSTOP)) stops.push_back(control.get());
    return stops;
}

Control* DefaultButton(Dialog& dialog) {
    for (auto& control : dialog.controls)
        if (IsButton(*control) && (control->style & 0xFu) == BS_DEFPUSHBUTTON) return control.get();
    return nullptr;
}

}  // namespace

Control* FirstTabStop(Dialog& dialog) {
    auto stops = TabStops(dialog);
    return stops.empty() ? nullptr : stops.front();
}

// The focus moves; the edit that loses it and the edit that gets it tell
// their dialog (EN_KILLFOCUS, EN_SETFOCUS), as Win32's edits do.
void ChangeFocus(Dialog& dialog, Control* to) {
    Control* from = dialog.focus;
    if (from == to) return;
    dialog.focus = to;
    if (from && IsEdit(*from)) Notify(*from, EN_KILLFOCUS);
    if (to && IsEdit(*to) && dialog.focus == to) Notify(*to, EN_SETFOCUS);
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
    if (by_keyboard) dialog.default_id = to && IsButton(*to) ? to->id : TemplateDefaultId(dialog);
}

Control* NextTabStop(Dialog& dialog, bool forward) {
    auto stops = TabStops(dialog);
    if (stops.empty()) return nullptr;
    size_t count = stops.size();
    for (size_t i = 0; i < count; ++i)
        if (stops[i] == dialog.focus) return stops[(i + (forward ? 1 : count - 1)) % count];
    return forward ? stops.front() : stops.back();
}

// Arrows among the controls of the focused one's group (up to the next
// WS_GROUP), wrapping, as Win32 moves between a group's buttons.
Control* NextInGroup(Dialog& dialog, bool forward) {
    auto& controls = dialog.controls;
    size_t at = 0;
    while (at < controls.size() && controls[at].get() != dialog.focus) ++at;
    if (at == controls.size()) return nullptr;
    size_t start = at;
    while (start > 0 && (controls[start]->style & WS_GROUP) == 0) --start;
    size_t end = start + 1;
    while (end < controls.size() && (controls[end]->style & WS_GROUP) == 0) ++end;
    size_t count = end - start;
    for (size_t step = 1; step < count; ++step) {
        size_t offset = forward ? (at - start + step) % count : (at - start + count - step) % count;
        Control* candidate = controls[start + offset].get();
        if (CanFocus(*candidate)) return candidate;
    }
    return nullptr;
}

// The button that Enter presses now, drawn in bold.
Control* CurrentDefault(Dialog& dialog) {
    Control* button = FindControl(dialog, dialog.default_id);
    return button && IsButton(*button) ? button : nullptr;
}

}  // namespace dialogs
