// What both actions do first: settle the host's directory for hostbase and
// hostctl, start sockets and bind the SSL interface module.
#pragma once

#include <string>

#include "module_binding.h"
#include "options.h"

// The host's directory (full path, ending in its separator), given to
// hostbase and, through SAMPLE_HOST_DIR, to hostctl in this process and its
// children, so that all of them agree on it.
std::string SettleHostDirectory(const Options& options);

// Starts sockets and loads the module (from the host's directory unless
// --module names it). False with the reason printed on standard error.
[[nodiscard]] bool BindModule(const Options& options, const std::string& directory,
                              ModuleBinding& module);
