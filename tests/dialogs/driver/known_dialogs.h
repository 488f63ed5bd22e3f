// The dialogs the driver knows by name, and what their thread records for
// the script.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace driver {

struct KnownDialog {
    HWND window;
    std::string name;
    DLGPROC procedure;
};

// Guards the lists below, which the dialogs' thread fills and the script's
// thread reads.
extern std::mutex g_mutex;
extern std::vector<KnownDialog> g_dialogs;  // creation order
// WM_COMMANDs received and not yet checked: "id", or "id/code" for a
// notification other than BN_CLICKED (EN_SETFOCUS is 256, EN_KILLFOCUS 512).
extern std::vector<std::string> g_commands;
extern std::vector<std::string> g_hook_events;
extern DWORD g_ui_thread;  // the dialogs' thread

// The known dialog of `window`, or null; call with g_mutex held.
const KnownDialog* FindKnown(HWND window);

// DialogBoxParamA for a dialog known by its template name from then on.
INT_PTR WINAPI NamedDialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure,
                              LPARAM param);

// Points `module`'s import of user32's DialogBoxParamA at NamedDialogBox.
bool RouteDialogImport(HMODULE module);

}  // namespace driver
