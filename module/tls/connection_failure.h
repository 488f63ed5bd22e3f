// The one way out of SSLaccept and SSLconnect when they fail.
#pragma once

#include <openssl/ssl.h>

#include "winapi.h"

// FailConnection: logs the line, frees the handle in the slot without
// SSL_shutdown (null is ignored), writes null into the slot and sets code as
// the thread's last-error code, last of all. Always -1.
[[nodiscard]] int FailConnection(SSL** slot, const char* line, DWORD code);

// FailWithQueuedCode: takes one code from the thread's OpenSSL error queue
// (0 when it is empty), fills format's "%X" with it, and fails with that
// same code.
[[nodiscard]] int FailWithQueuedCode(SSL** slot, const char* format);
