// The calls the wizard makes that leave no trace on the screen, recorded in
// order as text lines: message boxes, help, and the hostctl requests that a
// running host receives.
#pragma once

#include <string>
#include <vector>

#include "winapi.h"

namespace wizard_testing {

// The window a test passes to QPIConfigure as the host's; recorded as "host".
HWND HostWindow();

// Starts a fresh record. The module directory is shortened to "<dir>" in
// recorded paths.
void StartRecord(const std::string& module_dir);
void Record(const std::string& line);
std::vector<std::string> TakeRecord();

// How a window appears in the record: its template name, "host", "none".
std::string OwnerName(HWND window);

}  // namespace wizard_testing
