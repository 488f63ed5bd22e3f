// Where the sample host keeps its files, and whether it records debug lines.
#pragma once

#include <string>

// The host's directory, ending in a separator.
std::string HostDirectory();
std::string HostFile(const char* name);
bool HostDebugEnabled();
