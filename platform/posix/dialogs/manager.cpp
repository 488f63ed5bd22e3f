// The dialog manager's loop: the stack of modal dialogs, the handles it
// knows, and the loop that takes events from the terminal or a script.
#include <cstdio>

#include "manager.h"
#include "terminal.h"
#include "text_layout.h"
#include "texts.h"

namespace dialogs {

Manager& M() {
    static Manager manager;
    return manager;
}

Dialog* Innermost() {
    return M().stack.empty() ? nullptr : M().stack.back();
}

Control* ControlFromHandle(HWND window) {
    auto at = M().live.find(window);
    if (at == M().live.end() || at->second != WindowTag::Control) return nullptr;
    return static_cast<Control*>(window);
}

Control* FindControl(Dialog& dialog, int id) {
    for (auto& control : dialog.controls)
        if (control->id == WORD(id)) return control.get();
    return nullptr;
}

LRESULT Send(Dialog& dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return dialog.procedure ? dialog.procedure(&dialog, message, wparam, lparam) : 0;
}

void Notify(Control& control, WORD code) {
    Send(*control.dialog, WM_COMMAND, MAKEWPARAM(control.id, code),
         reinterpret_cast<LPARAM>(&control));
}

// A button's command, as a click (and Enter, Escape) gives it.
void Command(Dialog& dialog, int id) {
    Send(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
         reinterpret_cast<LPARAM>(FindControl(dialog, id)));
}

bool IsButton(const Control& control) {
    return control.ops == &kButtonOps;
}

namespace {

// No more input: every open dialog ends at once, so that nothing waits for
// keys that will never come.
void EndAll(const std::string& why) {
    ReportError(why);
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
        case EventType::Set:
            if (!AllFit()) break;  // as for keys: the notice takes none
            if (!SetField(event.id, event.text))
                ScriptFailed(event.line, Format(texts::kScriptNoField, event.id));
            break;
        case EventType::Resize:
            if (M().scripted) SetScriptScreenSize(event.cols, event.rows);
            break;
        case EventType::Click:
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
    if (M().session_open) return true;
    std::string error;
    M().scripted = ScriptActive(error);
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
    M().session_open = true;
    return true;
}

void CloseSession() {
    if (!M().scripted) CloseTerminal();
    M().session_open = false;
}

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

}  // namespace

void NotifyDialog(Control& control, WORD code) {
    Notify(control, code);
}

void ReportError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

Dialog* DialogFromHandle(HWND window) {
    auto at = M().live.find(window);
    if (at == M().live.end() || at->second != WindowTag::Dialog) return nullptr;
    return static_cast<Dialog*>(window);
}

INT_PTR RunDialog(std::unique_ptr<Dialog> dialog, LPARAM init_param, const std::string& caller) {
    if (!OpenSession(caller)) return -1;
    Register(*dialog, true);
    M().stack.push_back(dialog.get());
    HWND previous_active = M().active;
    M().active = dialog.get();
    dialog->default_id = TemplateDefaultId(*dialog);
    Control* first = FirstTabStop(*dialog);
    LRESULT wants_default_focus =
        Send(*dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init_param);
    // TRUE asks for the first tab stop. A procedure that returns FALSE and
    // sets no focus gets it too: Win32 focuses the first tab stop when the
    // dialog is activated.
    if (!dialog->ended && (wants_default_focus != 0 || dialog->focus == nullptr))
        MoveFocus(*dialog, FirstTabStop(*dialog), false);
    while (!dialog->ended) {
        Refresh();
        Handle(M().scripted ? NextScriptEvent() : NextTerminalEvent());
    }
    M().stack.pop_back();
    Register(*dialog, false);
    if (M().active == dialog.get())
        M().active = DialogFromHandle(previous_active) ? previous_active : Innermost();
    if (M().stack.empty()) CloseSession();
    return dialog->result;
}

}  // namespace dialogs
