#include "hostbase_sample.h"

// The terminal dialog manager arrives with the wizard; until then no
// template can run here.
HOSTBASE_API INT_PTR WINAPI QPDialogBoxParam(HINSTANCE /*module*/, const char* /*template_name*/,
                                             HWND /*owner*/, HostDialogProc /*procedure*/,
                                             LPARAM /*param*/) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
}
