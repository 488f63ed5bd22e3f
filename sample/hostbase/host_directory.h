// Where the sample host keeps its files, and whether it records debug lines.
#pragma once

#include <string>

// The separator the host puts after a directory it is given: the platform's
// own (directory_separator_<platform>.cpp).
extern const char kDirectorySeparator;

// The host's directory, ending in a separator.
std::string HostDirectory();
std::string HostFile(const char* name);
bool HostDebugEnabled();
