// What the loader knows about the modules it has loaded, for the other
// stand-ins that take a module handle.
#pragma once

#include <string>

#include "posix_winapi.h"

// The absolute file name of a module loaded through LoadLibraryA, recorded at
// its load. False when the handle is not such a module.
[[nodiscard]] bool LoadedModuleFileName(HMODULE module, std::string& file_name);
