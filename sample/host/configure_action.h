// sample_host configure: the module's certificate wizard, opened as the
// host's configuration screen opens it (QPIConfigure with the host's
// window). sample_host reload: asks the running host to reload its module.
#pragma once

#include "options.h"

int Configure(const Options& options);
int AskReload(const Options& options);
