// Start-up and shut-down of the module and the shared TLS context.
#pragma once

#include <openssl/ssl.h>

#include "winapi.h"

// ModuleStartup: the load's work, in order; FALSE only when WinSock cannot
// be started or the shared TLS context cannot be created.
BOOL ModuleStartup(HINSTANCE instance);

// ModuleShutdown: frees the shared TLS context, then ends WinSock use.
void ModuleShutdown();

// The shared TLS context: non-null from a successful start-up until
// shut-down; read-only for every other caller.
SSL_CTX* SharedTlsContext();
