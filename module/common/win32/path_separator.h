// The separator inside the module's relative file names: the platform's own.
#pragma once

#define SECLAYER_PATH_SEPARATOR "\\"
