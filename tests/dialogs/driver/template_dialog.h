// The driver's own procedure for --template: returns 0 for every message, as
// the wizard's do; ends its dialog, opens another, shows a message box or
// calls WinHelpA on the script's request.
#pragma once

#include <windows.h>

#include <cstdint>

namespace driver {

constexpr UINT kEndRequest = WM_APP + 1;
constexpr UINT kOpenRequest = WM_APP + 2;     // lparam: new std::string, the template
constexpr UINT kMessageRequest = WM_APP + 3;  // lparam: new std::string, the text
constexpr UINT kHelpRequest = WM_APP + 4;     // wparam: command, lparam: new std::string
extern uintptr_t g_help_data;                 // the DATA of the next kHelpRequest
extern HMODULE g_template_module;
using HostDialogBox = INT_PTR(WINAPI*)(HINSTANCE, const char*, HWND, DLGPROC, LPARAM);
extern HostDialogBox g_host_dialog_box;  // hostbase's QPDialogBoxParam
extern bool g_foreground;                // --foreground
extern bool g_deselect;                  // --deselect

// Runs a template of the module with the driver's procedure.
INT_PTR OpenTemplate(const char* name, HWND owner);

}  // namespace driver
