#include "hostbase_sample.h"

// The module's own templates, run by the platform's terminal dialog manager.
HOSTBASE_API INT_PTR WINAPI QPDialogBoxParam(HINSTANCE module, const char* template_name,
                                             HWND owner, HostDialogProc procedure, LPARAM param) {
    return DialogBoxParamA(module, template_name, owner, procedure, param);
}
