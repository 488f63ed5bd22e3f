// Every fixed text of certsetup, once, and the files it loads.
#pragma once

namespace launcher_texts {

// --- certsetup on POSIX: refusals where the system's loader refuses on Win32
inline constexpr char kLauncherLibraryMissing[] =
    "certsetup: cannot start: %s is missing or cannot be loaded";
inline constexpr char kLauncherStartupFailed[] =
    "certsetup: cannot start: the start-up of %s failed";
inline constexpr char kLauncherEntryMissing[] = "certsetup: cannot start: no %s in %s";
// A complete store: nothing opens, so say so (the store, then --dir).
inline constexpr char kLauncherInstalled[] =
    "certsetup: a key and a certificate are installed in %s/SSL; to replace them, use the "
    "host's configuration: sample_host configure --dir %s";
// No terminal and no script: the reason, then how to run it without one.
inline constexpr char kLauncherNeedsTerminal[] =
    "certsetup: the certificate wizard needs a terminal (%s); without one, name a script of its "
    "pages in WINPLAT_DIALOG_SCRIPT (README: \"certsetup without a terminal\")";
inline constexpr char kLauncherHelpOption[] = "--help";
inline constexpr char kLauncherUsage[] =
    "usage: certsetup [--help]\n"
    "Opens the SSL module's certificate wizard in this terminal when the store\n"
    "SSL/ beside the module in certsetup's directory lacks a key or a\n"
    "certificate; otherwise it says so and opens nothing. The host's\n"
    "libhostbase.so and libhostctl.so must be in that directory too. Other\n"
    "arguments are ignored. Without a terminal, WINPLAT_DIALOG_SCRIPT names a\n"
    "script of the wizard's pages (README: \"certsetup without a terminal\").\n"
    "Exit status:\n"
    "  0    the wizard has closed, a certificate made or not, or it did not open\n"
    "  255  no host of version 3.10 or later is installed (after the \"Error\" box)\n"
    "  127  a library is missing or cannot be loaded, or the module's start-up\n"
    "       failed\n";
inline constexpr char kLauncherHostbaseFile[] = "libhostbase.so";
inline constexpr char kLauncherHostctlFile[] = "libhostctl.so";
inline constexpr char kLauncherModuleFile[] = "libseclayer.so";

}  // namespace launcher_texts
