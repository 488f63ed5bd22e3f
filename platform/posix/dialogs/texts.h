// Every fixed text of the terminal dialog manager.
#pragma once

namespace dialogs::texts {

// Standard error, when a dialog cannot run. The first %s is the caller and
// the dialog ("DialogBoxParamA(SSL_ACTIVATE)", "MessageBoxA", "WinHelpA").
inline constexpr char kCannotShow[] = "%s: the dialog cannot be shown: %s";
inline constexpr char kStdinNotTerminal[] = "standard input is not a terminal";
inline constexpr char kStdoutNotTerminal[] = "standard output is not a terminal";
inline constexpr char kNoTermType[] = "TERM is not set";
inline constexpr char kUnusableTerm[] =
    "the terminal type \"%s\" is unknown or cannot place the cursor";
inline constexpr char kTerminalFailed[] = "the terminal could not be set up";
inline constexpr char kNoTemplates[] = "the module has no dialog templates";
inline constexpr char kNoSuchTemplate[] = "the module has no dialog template of that name";
inline constexpr char kUnknownClass[] = "the template has a control of a class we do not have";
inline constexpr char kBadModule[] = "the module handle is not that of a loaded module";
inline constexpr char kScriptUnreadable[] = "the dialog script \"%s\" cannot be read";
inline constexpr char kInputGone[] = "the terminal's input has ended; the open dialogs end with -1";

// Scripted input, on standard error.
inline constexpr char kScriptLine[] = "dialog script line %d: %s";
inline constexpr char kScriptUnknown[] = "not a command: %s";
inline constexpr char kScriptExpected[] = "expected %s %s, found %s";
inline constexpr char kScriptEnded[] =
    "dialog script ended with %d dialog(s) open (innermost: %s); they end with -1";

// The notice shown instead of dialogs that do not fit.
inline constexpr char kTooSmall[] =
    "The terminal is too small for this dialog: it needs %d x %d characters and has %d x %d. "
    "Enlarge the window, or press Escape to cancel the dialog.";

// Message boxes.
inline constexpr char kDefaultCaption[] = "Error";
inline constexpr char kOk[] = "OK";
inline constexpr char kErrorIcon[] = "(X)";

// The help viewer.
inline constexpr char kHelpCaption[] = "Help";
inline constexpr char kHelpTitle[] = "Help: %s";
inline constexpr char kHelpHint[] = "F1: keys    Esc: close";
inline constexpr char kHelpKeys[] =
    "Tab: link  Enter: follow  Backspace: back  Arrows: scroll  Esc: close";
inline constexpr char kHelpCannotOpen[] = "Cannot open the help file %s.";
inline constexpr char kHelpDamaged[] =
    "The help file %s is damaged: it does not begin with a contents topic (.topic 0).";
inline constexpr char kHelpNoTopic[] = "The help file %s has no topic %u.";

}  // namespace dialogs::texts
