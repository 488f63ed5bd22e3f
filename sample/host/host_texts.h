// The sample host's own lines: in the host's log (beside the module's
// lines) and on its standard output, where tests read them.
#pragma once

namespace host_texts {

// Standard output. The ports line is always the first line.
inline constexpr char kPortsLine[] = "sample host: plain port %d, implicit TLS port %d";
inline constexpr char kStopping[] = "sample host: stopping";
inline constexpr char kStopped[] = "sample host: stopped";

// The configure and reload actions (standard output, or standard error
// for the failures; the reasons follow the prefixes).
inline constexpr char kConfigureClosed[] = "sample host: configuration closed (%d)";
inline constexpr char kNoConfigureEntry[] = "sample host: the module lacks QPIConfigure: ";
inline constexpr char kCannotLoadModule[] = "sample host: cannot load the module: ";
inline constexpr char kReloadRequested[] = "sample host: reload requested";
inline constexpr char kNoHostAnswers[] = "sample host: no host answers in ";

// The host's log (and standard output).
inline constexpr char kInterfaceStarted[] = "Sample host:  SSL interface started";
inline constexpr char kInterfaceNotStarted[] = "Sample host:  SSL interface not started";
inline constexpr char kInterfaceStopped[] = "Sample host:  SSL interface shut down";
inline constexpr char kImplicitRefused[] =
    "Sample host:  implicit TLS connection refused, SSL interface not started";
inline constexpr char kReloading[] =
    "Sample host:  reloading the SSL interface module once no TLS connection is open";
inline constexpr char kReloaded[] = "Sample host:  SSL interface module reloaded";
inline constexpr char kReloadFailed[] = "Sample host:  SSL interface module not reloaded: ";
inline constexpr char kSessionsLeft[] =
    "Sample host:  connections still open at exit, module left loaded";
// Resources and limits: each refusal of a connection, and the first of an
// episode of refusals that would otherwise flood the log.
inline constexpr char kNoThread[] = "Sample host:  connection refused, no thread could be started";
inline constexpr char kNoMemory[] = "Sample host:  connection refused, out of memory";
inline constexpr char kNoMemoryInSession[] = "Sample host:  connection closed, out of memory";
inline constexpr char kOutOfDescriptors[] =
    "Sample host:  out of descriptors, new connections refused until some are free";
inline constexpr char kConnectionCap[] =
    "Sample host:  %d connections open, new connections refused until one ends";
inline constexpr char kMailboxCutBack[] =
    "Sample host:  mailbox cut back, a message left unfinished by a crash removed";
inline constexpr char kControlPeerRefused[] = "Sample host:  control request from user %u refused";

// Replies to SMTP clients while the SSL interface module reloads: STARTTLS
// is refused for now (RFC 3207), and an open TLS session is ended.
inline constexpr char kTlsNotAvailableForNow[] = "454 TLS not available due to temporary reason";
inline constexpr char kReloadingReply[] =
    "421 %s Service reloading its TLS interface, closing connection";

}  // namespace host_texts
