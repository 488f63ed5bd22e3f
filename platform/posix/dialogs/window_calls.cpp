// The window calls the wizard makes on its dialogs, and the read-outs a
// test takes of them (posix_dialog_script.h).
#include "manager.h"

using dialogs::Control;
using dialogs::Dialog;
using dialogs::DialogFromHandle;
using dialogs::M;

// Only records the outcome; nothing is closed or freed here. A further call while the handle is
// still open replaces the result.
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

// The handle returned is the Control's own address. The last error tells a bad dialog handle from
// an id the dialog does not have.
WINPLAT_API HWND WINAPI GetDlgItem(HWND window, int id) {
    Dialog* dialog = DialogFromHandle(window);
    Control* control = dialog ? dialogs::FindControl(*dialog, id) : nullptr;
    if (control == nullptr)
        SetLastError(dialog ? DWORD(ERROR_CONTROL_ID_NOT_FOUND) : ERROR_INVALID_WINDOW_HANDLE);
    return control;
}

// An id of 0 looks the same as a failure in the result; only a failure sets the last error.
WINPLAT_API int WINAPI GetDlgCtrlID(HWND window) {
    Control* control = dialogs::ControlFromHandle(window);
    if (control == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return control ? control->id : 0;
}

// The handle is tried as a dialog first, where the text becomes the caption, then as a control. A
// null text counts as empty in both cases.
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
    // The kind's hook runs once the new text is in place and before EN_CHANGE, so a handler that
    // reads the control finds both steps done.
    control->ops->text_set(*control);
    // A single-line edit reports the new text as a change (a multi-line one
    // does not, as on Win32).
    if (dialogs::IsEdit(*control) && (control->style & ES_MULTILINE) == 0)
        dialogs::Notify(*control, EN_CHANGE);
    return TRUE;
}

// Going through SetWindowTextA means a single-line edit sends EN_CHANGE here too. When the lookup
// fails, GetDlgItem has already set the last error.
WINPLAT_API BOOL WINAPI SetDlgItemTextA(HWND window, int id, LPCSTR text) {
    HWND control = GetDlgItem(window, id);
    return control ? SetWindowTextA(control, text) : FALSE;
}

// Copies at most size - 1 characters, always terminates, and returns the number copied, not the
// full length: "abcdef" with size 4 gives "abc" and 3. A control that is not found leaves an empty
// string.
WINPLAT_API UINT WINAPI GetDlgItemTextA(HWND window, int id, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    Dialog* dialog = DialogFromHandle(window);
    Control* control = dialog ? dialogs::FindControl(*dialog, id) : nullptr;
    if (control == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    size_t count = std::min(control->text.size(), size_t(size) - 1);
    control->text.copy(buffer, count);
    buffer[count] = '\0';
    return UINT(count);
}

WINPLAT_API LRESULT WINAPI SendDlgItemMessageA(HWND window, int id, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
    Dialog* dialog = DialogFromHandle(window);
    Control* control = dialog ? dialogs::FindControl(*dialog, id) : nullptr;
    if (control == nullptr || !dialogs::IsEdit(*control)) return 0;
    switch (message) {
        // The cast to int drops the upper half of a 64-bit WPARAM, so a -1 that arrived as
        // 0xFFFFFFFF is -1 again.
        case EM_SETSEL:
            // The positions are ints, -1 included, as Win32 reads them.
            dialogs::EditSetSelection(*control, static_cast<int>(wparam), static_cast<int>(lparam));
            return 1;
        case EM_GETSEL:
            return dialogs::EditGetSelection(*control, reinterpret_cast<DWORD*>(wparam),
                                             reinterpret_cast<DWORD*>(lparam));
        default:
            return 0;
    }
}

// Answers for the innermost dialog alone, and with the dialog's own handle when none of its
// controls has the focus.
WINPLAT_API HWND WINAPI GetFocus(void) {
    Dialog* dialog = dialogs::Innermost();
    if (dialog == nullptr) return nullptr;
    return dialog->focus ? static_cast<HWND>(dialog->focus) : static_cast<HWND>(dialog);
}

WINPLAT_API HWND WINAPI SetFocus(HWND window) {
    // Read before any change below, since the focus may have moved by the time it is returned.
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
    // The focus changes in the control's own dialog, which need not be the innermost one; GetFocus
    // goes on answering for the innermost.
    dialogs::ChangeFocus(*control->dialog, control);
    return previous;
}

WINPLAT_API HWND WINAPI SetActiveWindow(HWND window) {
    if (DialogFromHandle(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Only the recorded handle changes; the dialog stack and each dialog's focus stay as they are.
    HWND previous = M().active;
    M().active = window;
    return previous;
}

// The terminal has one foreground: the dialogs are always in it.
WINPLAT_API BOOL WINAPI SetForegroundWindow(HWND window) {
    return DialogFromHandle(window) != nullptr;
}

// Renders the screen anew and returns the full length whatever was copied, so a call with a null
// buffer gives the size to allocate, less one for the terminator.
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

// Returns the full depth even when fewer handles are copied: with three dialogs open and count 2,
// two entries are filled and the result is 3.
WINPLAT_API int PlatformDialogStack(HWND* dialogs, int count) {
    auto& stack = M().stack;
    for (int i = 0; dialogs && i < count && i < int(stack.size()); ++i) dialogs[i] = stack[i];
    return int(stack.size());
}

// Returns the name's full length, so a result of size or more means the copy was cut. A handle
// that is not an open dialog gives 0 and an empty string.
WINPLAT_API int PlatformDialogName(HWND window, char* buffer, int size) {
    Dialog* dialog = DialogFromHandle(window);
    if (dialog == nullptr) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    if (buffer && size > 0) {
        size_t count = std::min(dialog->name.size(), size_t(size) - 1);
        dialog->name.copy(buffer, count);
        buffer[count] = '\0';
    }
    return int(dialog->name.size());
}
