// OpenSSL's own lifetime as this module sees it. On Win32 libcrypto and
// libssl are linked into the module, so they come and go with it; on POSIX
// they are the process's shared libraries and outlive any one module load.
#pragma once

// Initialises OpenSSL with its error strings; on Win32 without reading any
// configuration file, so it must be start-up's first OpenSSL call. Its result
// is not examined: a context that cannot be created is reported when
// SSL_CTX_new fails.
void InitialiseModuleOpenSsl();

// Releases what InitialiseModuleOpenSsl took, where that belongs to this
// module; called at unload, also after a failed start-up, but not while the
// process is ending (other threads may have died holding OpenSSL's locks).
void ReleaseModuleOpenSsl();
