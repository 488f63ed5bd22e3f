/*
 * Ignores the callback, so shared startup code runs unchanged.
 */
#include "reload_request.h"

void InstallReloadHandler(void (*)()) {}
