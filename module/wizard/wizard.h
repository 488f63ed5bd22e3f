// The certificate wizard: six modal pages run by the host's QPDialogBoxParam
// from the module's own templates, and the F1 help hooks.
#pragma once

#include <cstddef>

#include "winapi.h"

namespace wizard {

// Control ids of the templates.
inline constexpr int kExplanationBox = 101;  // SSL_ACTIVATE, SSL_CERT_DONE, SSL_INSTALL_CERT
inline constexpr int kHelpButton = 9;

// SSL_GEN_CERT fields.
inline constexpr int kHostNameField = 102;
inline constexpr int kCountryField = 104;
inline constexpr int kStateField = 106;
inline constexpr int kCityField = 108;
inline constexpr int kCompanyField = 110;
inline constexpr int kDepartmentField = 112;
inline constexpr int kEMailField = 114;
inline constexpr int kPasswordField = 117;
inline constexpr int kPasswordAgainField = 118;

// SSL_CONFIG buttons.
inline constexpr int kReturnButton = 103;
inline constexpr int kInstallFromCaButton = 104;
inline constexpr int kNewCertificateButton = 105;

// Help contexts of SSL.HLP.
inline constexpr int kHelpInstallCa = 11;
inline constexpr int kHelpActivate = 12;
inline constexpr int kHelpGenerate = 13;

// A page's field or profile value: room for 250 characters.
inline constexpr std::size_t kFieldSize = 250;
// A text filled with a path: at most 1023 characters.
inline constexpr std::size_t kFilledTextSize = 1024;
// The interface caption.
inline constexpr std::size_t kCaptionSize = 500;

// Runs a template of the module modally through the host; the result is
// never looked at.
void RunPage(const char* template_name, HWND owner, DLGPROC procedure);

// The six pages' dialog procedures. Each returns 0 for every message.
INT_PTR CALLBACK ActivateProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK GenCertProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK CertDoneProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK ConfigProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK InstallCertProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK NewCertProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The caption of every page: the interface name, " (", the version, ")".
void SetInterfaceCaption(HWND dialog);
// Sets an item's text from the host's string table.
void SetHostText(HWND dialog, int item, int string_id, int limit);

// A host text used as a format for one path, filled the way wsprintfA fills
// its one "%s": the first "%s" takes the path, "%%" is "%", and every other
// character stands as it is (a host text is data, so a second "%s" or any
// other conversion is never read as one). out holds kFilledTextSize; the
// result is cut to 1023 characters.
void FillPathFormat(const char* format, const char* path, char* out);

// The help file beside the module (module directory and "SSL.HLP").
void HelpFilePath(char* buffer);
// WinHelpA on the help file, owned by the given window.
void OpenHelp(HWND owner, UINT command, uintptr_t data);

// The window that owns help opened by F1; QPIConfigure sets it.
extern HWND g_help_owner;
LRESULT CALLBACK KeyboardHelpHook(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK MessageFilterHelpHook(int code, WPARAM wparam, LPARAM lparam);

// Whether the profile reader would read the text back as empty: only blanks,
// or an empty pair of quotes among blanks.
bool ReadsBackEmpty(const char* text);

// Command 1 of SSL_GEN_CERT: checks, profile writes, generation and the start
// request. True when generation succeeded and SSL_CERT_DONE is to follow;
// false after a message, with the page left open as it was typed.
bool GenerateFromPage(HWND dialog);

}  // namespace wizard
