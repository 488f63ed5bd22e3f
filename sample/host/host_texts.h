// The sample host's own lines: in the host's log (beside the module's
// lines) and on its standard output, where tests read them.
#pragma once

namespace host_texts {

// Every line the host writes on its own begins so.
inline constexpr char kPrefix[] = "sample host: ";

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

// Failures to start (standard error; the reasons follow the prefixes) and
// the send action's result.
inline constexpr char kCannotStartSockets[] = "sample host: cannot start sockets";
inline constexpr char kNoControlChannel[] = "sample host: no control channel: ";
inline constexpr char kCannotRead[] = "sample host: cannot read ";
inline constexpr char kNotDelivered[] = "sample host: not delivered: ";
inline constexpr char kDelivered[] = "sample host: delivered to %s:%d";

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

// Replies to SMTP clients, without the line end; "%s" is the host's name.
inline constexpr char kGreeting[] = "220 %s ESMTP sample host ready";
inline constexpr char kTimeoutReply[] = "421 %s Timeout, closing connection";
inline constexpr char kClosing[] = "221 %s closing";
// Said to a connection that is refused (at the cap, or no thread, memory or
// descriptor for it): a format for snprintf, since memory may be what ran
// out.
inline constexpr char kNotAvailableReply[] = "421 %s Service not available, closing connection\r\n";
// Said when memory ran out in the middle of a conversation; with its line
// end, since nothing more can be allocated for it.
inline constexpr char kOutOfMemoryReply[] = "421 Out of memory, closing connection\r\n";
inline constexpr char kOk[] = "250 OK";
inline constexpr char kStored[] = "250 OK message stored";
inline constexpr char kReadyForTls[] = "220 Ready to start TLS";
inline constexpr char kStartData[] = "354 End data with <CR><LF>.<CR><LF>";
// The reply to HELO and EHLO: "%s greets " and the client's name, alone
// or as the first line of EHLO's, whose other lines name the extensions.
inline constexpr char kGreets[] = "%s greets ";
inline constexpr char kNextLine[] = "250-";
inline constexpr char kLastLine[] = "250 ";
inline constexpr char kSizeKeyword[] = "SIZE ";
inline constexpr char kStartTlsKeyword[] = "STARTTLS";
inline constexpr char k8BitMimeKeyword[] = "8BITMIME";
inline constexpr char kLineTooLong[] = "500 Line too long";
inline constexpr char kNotRecognized[] = "500 Command not recognized";
inline constexpr char kForbiddenInCommand[] = "501 Syntax error: NUL or bare CR in command";
inline constexpr char kHeloSyntax[] = "501 Syntax: HELO hostname";
inline constexpr char kEhloSyntax[] = "501 Syntax: EHLO hostname";
inline constexpr char kStartTlsSyntax[] = "501 Syntax: STARTTLS";
inline constexpr char kMailSyntax[] = "501 Syntax: MAIL FROM:<address>";
inline constexpr char kSizeSyntax[] = "501 Syntax: SIZE=number";
inline constexpr char kRcptSyntax[] = "501 Syntax: RCPT TO:<address>";
inline constexpr char kDataSyntax[] = "501 Syntax: DATA";
inline constexpr char kHelloFirst[] = "503 Send HELO or EHLO first";
inline constexpr char kSenderGiven[] = "503 Sender already given";
inline constexpr char kMailFirst[] = "503 Send MAIL first";
inline constexpr char kRcptFirst[] = "503 Send RCPT first";
inline constexpr char kTlsActive[] = "503 TLS already active";
inline constexpr char kTlsNotAvailable[] = "454 TLS not available";
inline constexpr char kTooManyRecipients[] = "452 Too many recipients";
inline constexpr char kNotStored[] = "451 Cannot store the message";
inline constexpr char kSizeOverLimit[] = "552 Message size exceeds fixed maximum message size";
inline constexpr char kMessageTooBig[] = "552 Message too big";
inline constexpr char kForbiddenInData[] = "554 Message refused: NUL or bare CR in data";

// Replies to SMTP clients while the SSL interface module reloads: STARTTLS
// is refused for now (RFC 3207), and an open TLS session is ended.
inline constexpr char kTlsNotAvailableForNow[] = "454 TLS not available due to temporary reason";
inline constexpr char kReloadingReply[] =
    "421 %s Service reloading its TLS interface, closing connection";

}  // namespace host_texts
