#pragma once

#include "options.h"

// Delivers one message as the options say. The exit status.
int Send(const Options& options);
