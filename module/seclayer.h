// The exports of seclayer: plain functions with the Windows standard calling
// convention, exported by bare name. Each is documented at its definition's
// declaration below: what it does, its results, who owns what.
#pragma once

#include <openssl/ssl.h>

#include "winapi.h"

#ifdef _WIN32
#define SECLAYER_API extern "C"
#else
#define SECLAYER_API extern "C" __attribute__((visibility("default")))
#endif

// ---- Connection calls -------------------------------------------------------
// The socket belongs to the host before, during and after every call: no call
// closes it. A handle written into the slot belongs to the host until it
// passes it to SSLfree, and is used by one thread at a time.

// SSLaccept: runs the server side of a TLS handshake on the connected socket.
// Writes the new handle into *slot as soon as it exists. 0: handshake done,
// *slot holds the live handle. -1: failed, logged, *slot is null and the
// thread's last-error code holds the logged error code.
SECLAYER_API int WINAPI SSLaccept(SSL** slot, SOCKET socket);

// SSLconnect: as SSLaccept for the client side, without debug lines and
// without the close test.
SECLAYER_API int WINAPI SSLconnect(SSL** slot, SOCKET socket);

// SSLfree: ends the connection quietly (the session stays cached for
// resumption) and releases the handle; the socket stays open. A null handle
// is ignored. The handle must not be used again.
SECLAYER_API void WINAPI SSLfree(SSL* handle, DWORD unused);

// SSLsend: SSL_write's result, unchanged; logs nothing. Null handle: -1.
SECLAYER_API int WINAPI SSLsend(SSL* handle, DWORD unused, const void* data, int count);

// SSLrecv: SSL_read's result, unchanged; logs nothing. Null handle: -1.
SECLAYER_API int WINAPI SSLrecv(SSL* handle, DWORD unused, void* buffer, int size);

// SSLpending: SSL_pending's result, unchanged. Null handle: 0.
SECLAYER_API int WINAPI SSLpending(SSL* handle, DWORD unused);

// ---- Interface control calls ------------------------------------------------

// QPIStartServer: 1 and the interface active flag set when a host of 3.10 or
// later is installed and a key and a certificate are in the store; else 0,
// flag unchanged (an old host is logged, a missing file is not).
SECLAYER_API int WINAPI QPIStartServer(void);

// QPIShutDownServer: clears the interface active flag; nothing else.
SECLAYER_API void WINAPI QPIShutDownServer(DWORD unused);

// QPIIsServerActive: the interface active flag, 1 or 0.
SECLAYER_API int WINAPI QPIIsServerActive(void);

// QPICheckInterfaceStatus: writes 256 into both status words and the
// interface name (host text 4510, limit 150) into the caller's buffer, which
// must hold 150 characters. Always 1.
SECLAYER_API int WINAPI QPICheckInterfaceStatus(char* name, DWORD* status1, DWORD* status2);

// ---- Configuration entry points ---------------------------------------------
// Both run the certificate wizard modally on the caller's thread and return
// when its last page has closed. Neither reports how the wizard ended.

// QPIConfigure: the host's configuration screen. No host of 3.10 or later:
// only the "Error" box (no owner) and its result. Otherwise the wizard
// opens owned by the host's window, on SSL_CONFIG when a key and a
// certificate are installed, else on SSL_ACTIVATE, with F1 opening the help
// contents owned by that window; the result is that of removing the
// keyboard help hook (non-zero; 0 when it could not be installed).
SECLAYER_API int WINAPI QPIConfigure(HWND owner);

// InstallCertificate: certsetup's entry. -1 after the "Error" box when no
// host is installed; otherwise 0, after running the wizard from
// SSL_ACTIVATE with no owner when no key or no certificate is installed.
// No F1 help hooks: only the pages' Help buttons open help.
SECLAYER_API int WINAPI InstallCertificate(DWORD unused);
