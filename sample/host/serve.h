// The host's main job: the SMTP receiver with its SSL interface.
#pragma once

#include "options.h"

// Runs until SIGINT, SIGTERM, a console stop or (when asked) the end of
// standard input. The exit status.
int Serve(const Options& options);
