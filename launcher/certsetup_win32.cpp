// Win32: a GUI program whose imports (GetString, InstallCertificate,
// MessageBoxA) are bound by the system's loader before WinMain runs, so that
// a missing library or a failed module start-up keeps it from starting.
#include "certsetup.h"
#include "hostbase.h"
#include "seclayer.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
    return RunCertsetup(GetString, InstallCertificate);
}
