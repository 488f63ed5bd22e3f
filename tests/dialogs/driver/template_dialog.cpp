/*
 * Runs dialog templates modally with one shared procedure, which also carries out requests that
 * reach it as private messages. Their strings come as heap pointers in lparam, and the procedure
 * frees them. Results of message boxes and help calls are appended to g_commands under g_mutex.
 */
#include "template_dialog.h"

#include <mutex>
#include <string>

#include "known_dialogs.h"

namespace driver {

uintptr_t g_help_data = 0;
HMODULE g_template_module = nullptr;
HostDialogBox g_host_dialog_box = nullptr;
bool g_foreground = false;
bool g_deselect = false;

namespace {
INT_PTR CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
}  // namespace

INT_PTR OpenTemplate(const char* name, HWND owner) {
    if (g_host_dialog_box)
        return g_host_dialog_box(g_template_module, name, owner, PlainProcedure, 0);
    return NamedDialogBox(g_template_module, name, owner, PlainProcedure, 0);
}

namespace {

INT_PTR CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG && g_foreground) {
        SetActiveWindow(window);
        SetForegroundWindow(window);
    }
    if (message == WM_COMMAND && HIWORD(wparam) == EN_SETFOCUS && g_deselect) {
        // A start of -1 drops the selection; the control's id is the low word of wparam.
        SendDlgItemMessageA(window, LOWORD(wparam), EM_SETSEL, static_cast<WPARAM>(-1), -1);
    }
    if (message == kEndRequest) EndDialog(window, static_cast<INT_PTR>(wparam));
    if (message == kOpenRequest) {
        // Modal on top of this one, owned by it, as the wizard's pages are.
        std::string* name = reinterpret_cast<std::string*>(lparam);
        // Copied and freed first, because the modal call below returns only when the inner dialog
        // has ended.
        std::string copy = *name;
        delete name;
        OpenTemplate(copy.c_str(), window);
    }
    if (message == kMessageRequest) {
        std::string* text = reinterpret_cast<std::string*>(lparam);
        std::string copy = *text;
        delete text;
        int result =
            MessageBoxA(window, copy.c_str(), "Message", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        // Locked only after the box has closed: Stack() takes the same mutex while looking for
        // open boxes.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_commands.push_back("msgbox:" + std::to_string(result));
    }
    if (message == kHelpRequest) {
        std::string* file = reinterpret_cast<std::string*>(lparam);
        BOOL result = WinHelpA(window, file->c_str(), static_cast<UINT>(wparam), g_help_data);
        // Freed only now, since WinHelpA reads the string's buffer.
        delete file;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_commands.push_back("winhelp:" + std::to_string(result));
    }
    return 0;
}

}  // namespace

}  // namespace driver
