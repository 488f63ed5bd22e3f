// certsetup: the module's certificate wizard outside the host.
#pragma once

#include "winapi.h"

using GetStringProc = const char*(WINAPI*)(int id, int limit);
using InstallCertificateProc = int(WINAPI*)(DWORD unused);

// The host installed probe, then the wizard: 0 once InstallCertificate has
// returned, -1 after the "Error" box when no host is installed.
int RunCertsetup(GetStringProc get_string, InstallCertificateProc install_certificate);
