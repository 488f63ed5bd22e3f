#include "connection_failure.h"

#include <openssl/err.h>

#include "format.h"
#include "hostbase.h"

int FailConnection(SSL** slot, const char* line, DWORD code) {
    WriteLog(-1, line);
    // No SSL_shutdown: the connection never became usable, so its session
    // must not be kept for resumption.
    SSL_free(*slot);
    *slot = nullptr;
    // Last, so that nothing above (the log write included) can overwrite it
    // before the host reads it.
    SetLastError(code);
    return -1;
}

int FailWithQueuedCode(SSL** slot, const char* format) {
    const auto code = static_cast<DWORD>(ERR_get_error());
    return FailConnection(slot, FormatCode(format, code).text, code);
}
