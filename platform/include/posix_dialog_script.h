// Scripted input for the terminal dialog manager, so that tests drive the
// dialogs headless: keys and commands come from a script instead of the
// terminal, the screen is drawn into memory (the same picture a terminal
// would show, 80 x 24 unless the script resizes it), and the screen and the
// dialog stack can be read back. No such seam exists on Win32.
//
// A script is set either in the process with PlatformDialogScript, or for a
// whole program through the environment: WINPLAT_DIALOG_SCRIPT names a
// script file and WINPLAT_DIALOG_TRANSCRIPT the file that "dump" appends to
// (read at the first dialog when no script was set by the call). While a
// script is set, no terminal is needed or touched.
//
// Script format: one command per line; blank lines and lines starting with
// '#' are ignored; words are separated by one or more blanks; key names and
// command words are case-insensitive. Lines are consumed across dialogs: a
// dialog opened by a procedure reads the lines after the one that opened it.
//
//   key NAME [COUNT]     press and release a key (COUNT times, default 1).
//                        NAME: Tab, S-Tab, Enter, Escape, Space, F1 ... F12,
//                        Left, Right, Up, Down, Home, End, PgUp, PgDn,
//                        Backspace, Delete.
//   type TEXT            type each character of TEXT: everything after
//                        "type" and one blank, to the end of the line.
//   set ID TEXT          the edit with control id ID gets the focus, as Tab
//                        would bring it there (its whole text selected), and
//                        TEXT (the rest of the line after the id and one
//                        blank; may be empty) replaces its text key by key,
//                        as typing does: so the field's limits, the hooks
//                        and the notifications all apply. Fails when the
//                        innermost dialog has no such edit or it cannot
//                        take the focus.
//   click ID             the button with control id ID is clicked (as a
//                        posted BN_CLICKED: no key, no hooks).
//   close                the close box of the innermost dialog (WM_CLOSE).
//   resize COLS ROWS     the screen changes size; everything is redrawn.
//   dump [LABEL]         append to the transcript a line "=== LABEL", the
//                        screen (one line per row, trailing blanks cut),
//                        then "--- stack" with one line per open dialog,
//                        outermost first (see "expect stack"), then
//                        "--- controls" with one line per control of the
//                        innermost dialog: ID KIND "TEXT" (masked fields
//                        show their real text), then "---".
//   check LABEL          call the check callback of PlatformDialogSetCheck
//                        with LABEL, in the dialog loop, so that a test can
//                        look with GetFocus, GetDlgItemTextA and the calls
//                        below while the dialogs are open.
//   expect dialog NAME   the innermost dialog is NAME (a template name,
//                        "MessageBox" or "Help"; "none": no dialog open).
//   expect focus ID      the focused control of the innermost dialog has id
//                        ID (0: no control has the focus).
//   expect text ID TEXT  that control holds exactly TEXT (the rest of the
//                        line after the id and one blank; may be empty).
//   expect screen TEXT   some row of the screen contains TEXT.
//   expect depth N       N dialogs are open (message boxes and the help
//                        viewer count).
//   expect owner NAME    the innermost dialog's owner: a dialog's name,
//                        "none" (null) or "other" (a window not ours, such
//                        as a host's).
//   expect caption TEXT  the innermost dialog's caption is exactly TEXT.
//   expect stack LINE    the innermost dialog's line in the dump is exactly
//                        LINE:  NAME "CAPTION" focus ID owner OWNER [DETAILS]
//                        where DETAILS is "type 0xTYPE" (MessageBoxA's type
//                        argument, hexadecimal) for a message box and
//                        "help FINDER 0 file PATH" or "help CONTEXT N file
//                        PATH" for the help viewer. In CAPTION, '"' and '\'
//                        are escaped with '\', CR and LF shown as \r, \n.
//
// A failed expectation or a line that is not a command writes
// "dialog script line N: ..." to standard error, counts as a failure and
// drops the rest of the script. When the script has no more lines while a
// dialog waits for input, every open dialog ends at once with -1 (message
// boxes with 0), with a line on standard error, and counts as a failure; so
// a script that is too short never hangs a test.
#pragma once

#include "posix_winapi.h"

// Sets the script (its text, not a file name) for the dialogs that follow;
// transcript_path is the file that "dump" appends to (null: standard
// error). A null script goes back to the terminal. Resets the failure count
// and the screen size (80 x 24).
WINPLAT_API void PlatformDialogScript(const char* script, const char* transcript_path);

// The failures counted since the script was set (see above).
WINPLAT_API int PlatformDialogScriptFailures(void);

// The callback that "check LABEL" calls (null: none).
typedef void (*PlatformDialogCheckProc)(const char* label, void* context);
WINPLAT_API void PlatformDialogSetCheck(PlatformDialogCheckProc check, void* context);

// The screen as it stands, one line per row joined by '\n' (trailing blanks
// of each row cut), at most size - 1 characters and a NUL; returns the full
// length. Drawn afresh on each call.
WINPLAT_API int PlatformDialogScreenText(char* buffer, int size);

// The open dialogs, outermost first: writes at most count handles, returns
// how many are open.
WINPLAT_API int PlatformDialogStack(HWND* dialogs, int count);

// The name of an open dialog (template name, "MessageBox" or "Help"), at most
// size - 1 characters and a NUL; returns the full length, 0 for a handle
// that is not an open dialog.
WINPLAT_API int PlatformDialogName(HWND dialog, char* buffer, int size);
