// The six pages. A page that opens another runs it modally, owned by
// itself, and ends as soon as it returns: closing the innermost page closes
// the whole wizard.
#include <openssl/crypto.h>

#include "hostbase.h"
#include "profile.h"
#include "scramble.h"
#include "store.h"
#include "string_ids.h"
#include "texts.h"
#include "wizard.h"

namespace wizard {

namespace {

using string_ids::kLongLimit;
using string_ids::kShortLimit;

// EN_SETFOCUS of an explanation box: no selection, so that its text is not
// shown highlighted.
void ClearSelectionOnFocus(HWND dialog, WPARAM wparam) {
    // WM_COMMAND carries the control id in the low word and the notification in the high word, so
    // the box's other notifications fall through without effect. A start of -1 makes EM_SETSEL
    // drop the selection.
    if (LOWORD(wparam) == kExplanationBox && HIWORD(wparam) == EN_SETFOCUS)
        SendDlgItemMessageA(dialog, kExplanationBox, EM_SETSEL, static_cast<WPARAM>(-1), -1);
}

void SetOkCancelHelp(HWND dialog) {
    SetHostText(dialog, IDOK, string_ids::kOk, kShortLimit);
    SetHostText(dialog, IDCANCEL, string_ids::kCancel, kShortLimit);
    SetHostText(dialog, kHelpButton, string_ids::kHelp, kShortLimit);
}

void BringForward(HWND dialog) {
    SetActiveWindow(dialog);
    SetForegroundWindow(dialog);
}

// The explanation box of a page that names a store file.
void SetExplanationWithPath(HWND dialog, int string_id, StoreFile file) {
    PathBuffer path{};
    // A path that cannot be built becomes an empty text: the explanation is still shown, with
    // nothing where the path would stand.
    if (!StorePath(file, path)) path.text[0] = '\0';
    char text[kFilledTextSize];
    FillPathFormat(GetString(string_id, kLongLimit), path.text, text);
    SetDlgItemTextA(dialog, kExplanationBox, text);
}

// One row of the table that InitGenCert walks twice, first for the labels and then for the stored
// values. A new field of the page needs a row here and its own ReadField in GenerateFromPage,
// which does not use the table.
struct GenCertRow {
    int label;
    int label_text;
    int field;  // 0: no field of the profile
    ProfileKey key;
};

// Label, host text, field and profile key of SSL_GEN_CERT, in tab order.
constexpr GenCertRow kGenCertRows[] = {
    {kHostNameLabel, string_ids::kHostNameLabel, kHostNameField, ProfileKey::HostName},
    {kEMailLabel, string_ids::kEMailLabel, kEMailField, ProfileKey::EMailAddress},
    {kCompanyLabel, string_ids::kCompanyLabel, kCompanyField, ProfileKey::CompanyName},
    {kDepartmentLabel, string_ids::kDepartmentLabel, kDepartmentField, ProfileKey::DepartmentName},
    {kCityLabel, string_ids::kCityLabel, kCityField, ProfileKey::CityName},
    {kStateLabel, string_ids::kStateLabel, kStateField, ProfileKey::StateName},
    {kCountryLabel, string_ids::kCountryLabel, kCountryField, ProfileKey::CountryName},
    {kPasswordLabel, string_ids::kChallengePasswordLabel, 0, ProfileKey::ProfileData},
    {kPasswordAgainLabel, string_ids::kReenterPasswordLabel, 0, ProfileKey::ProfileData},
};

void InitGenCert(HWND dialog) {
    SetInterfaceCaption(dialog);
    // All nine rows have a label, the two password rows included; only the second pass leaves
    // those out.
    for (const GenCertRow& row : kGenCertRows)
        SetHostText(dialog, row.label, row.label_text, kShortLimit);
    SetHostText(dialog, IDOK, string_ids::kGenerateButton, kShortLimit);
    SetHostText(dialog, IDCANCEL, string_ids::kCancel, kShortLimit);
    SetHostText(dialog, kHelpButton, string_ids::kHelp, kShortLimit);

    char module_dir[kPathBufferSize];
    GetModuleDirectory(module_dir);
    for (const GenCertRow& row : kGenCertRows) {
        // The password rows stop here because ProfileData is stored scrambled. Shown as it is, it
        // would be taken for the pass phrase; the code below unscrambles it first.
        if (row.field == 0) continue;
        // The ProfileValue returned is a temporary that lives until the end of this statement,
        // long enough for the call to copy its text into the field.
        SetDlgItemTextA(dialog, row.field, ReadProfileValue(module_dir, row.key).text);
    }
    ProfileValue profile_data = ReadProfileValue(module_dir, ProfileKey::ProfileData);
    // Without a stored pass phrase both password fields stay as the template made them.
    if (profile_data.text[0] != '\0') {
        // The host name is the key that unscrambles ProfileData, so it has to be the stored one
        // that belongs to it, not a text typed on the page.
        ProfileValue host_name = ReadProfileValue(module_dir, ProfileKey::HostName);
        char passphrase[kScrambleWorkSize] = "";
        UnscrambleProfileData(host_name.text, profile_data.text, passphrase);
        SetDlgItemTextA(dialog, kPasswordField, passphrase);
        // Both fields get the same text, so that GenerateFromPage's comparison passes when the
        // administrator changes neither and the old pass phrase is used again.
        SetDlgItemTextA(dialog, kPasswordAgainField, passphrase);
        // The fields have their own copies by now, so the working copy is wiped as soon as it has
        // served.
        OPENSSL_cleanse(passphrase, sizeof passphrase);
    }
    BringForward(dialog);
}

}  // namespace

INT_PTR CALLBACK ActivateProc(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    if (message == WM_INITDIALOG) {
        SetInterfaceCaption(dialog);
        SetHostText(dialog, kExplanationBox, string_ids::kActivateExplanation, kLongLimit);
        SetOkCancelHelp(dialog);
        BringForward(dialog);
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wparam)) {
            case IDOK:
                // Blocks until the generation page has closed. RunPage hands back no result, so
                // this page ends with 1 whether a certificate was made or the generation was
                // cancelled.
                RunPage(texts::kTemplateGenCert, dialog, GenCertProc);
                EndDialog(dialog, 1);
                break;
            case IDCANCEL:
                EndDialog(dialog, 0);
                break;
            case kHelpButton:
                OpenHelp(dialog, HELP_CONTEXT, kHelpActivate);
                break;
            case kExplanationBox:
                ClearSelectionOnFocus(dialog, wparam);
                break;
        }
    }
    // Zero is returned for handled messages too. After WM_INITDIALOG it tells Windows not to set
    // the default focus itself.
    return 0;
}

INT_PTR CALLBACK GenCertProc(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    if (message == WM_INITDIALOG) {
        InitGenCert(dialog);
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wparam)) {
            case IDOK:
                // On false the page must stay open: GenerateFromPage has already shown its
                // message, and the administrator corrects the fields and presses the button again.
                // Only a successful generation leads on to the closing page.
                if (GenerateFromPage(dialog)) {
                    // Runs on top of this page, which stays open beneath it until the closing page
                    // returns.
                    RunPage(texts::kTemplateCertDone, dialog, CertDoneProc);
                    EndDialog(dialog, 1);
                }
                break;
            case IDCANCEL:
                EndDialog(dialog, 0);
                break;
            case kHelpButton:
                OpenHelp(dialog, HELP_CONTEXT, kHelpGenerate);
                break;
        }
    }
    return 0;
}

INT_PTR CALLBACK CertDoneProc(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    if (message == WM_INITDIALOG) {
        SetInterfaceCaption(dialog);
        // Names the request file's full path in the text, so that the administrator can find the
        // file.
        SetExplanationWithPath(dialog, string_ids::kCertDoneExplanation, StoreFile::Request);
        SetOkCancelHelp(dialog);
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wparam)) {
            case IDOK:
                EndDialog(dialog, 1);
                break;
            case IDCANCEL:
                EndDialog(dialog, 0);
                break;
            case kHelpButton:
                // Opens the help contents, where the other pages with a help button go to a
                // context of their own.
                OpenHelp(dialog, HELP_FINDER, 0);
                break;
            case kExplanationBox:
                ClearSelectionOnFocus(dialog, wparam);
                break;
        }
    }
    return 0;
}

INT_PTR CALLBACK ConfigProc(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    if (message == WM_INITDIALOG) {
        SetInterfaceCaption(dialog);
        SetHostText(dialog, kInstalledLabel, string_ids::kInstalledLabel, kShortLimit);
        SetHostText(dialog, kSelectOptionLabel, string_ids::kSelectOptionLabel, kShortLimit);
        SetHostText(dialog, kReturnButton, string_ids::kReturnButton, kShortLimit);
        SetHostText(dialog, kInstallFromCaButton, string_ids::kInstallFromCaButton, kShortLimit);
        SetHostText(dialog, kNewCertificateButton, string_ids::kNewCertificateButton, kShortLimit);
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wparam)) {
            // The return button and IDCANCEL, which Windows also sends for Esc, share one way out.
            case kReturnButton:
            case IDCANCEL:
                EndDialog(dialog, 1);
                break;
            case kInstallFromCaButton:
                RunPage(texts::kTemplateInstallCert, dialog, InstallCertProc);
                // Reached however the inner page was closed, so cancelling there also ends the
                // wizard rather than coming back to these options.
                EndDialog(dialog, 0);
                break;
            case kNewCertificateButton:
                RunPage(texts::kTemplateNewCert, dialog, NewCertProc);
                EndDialog(dialog, 0);
                break;
        }
    }
    return 0;
}

// A page of instructions: it shows the path of the CA certificate file, and OK does no more than
// close it. Nothing here reads, copies or checks that file.
INT_PTR CALLBACK InstallCertProc(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    if (message == WM_INITDIALOG) {
        SetInterfaceCaption(dialog);
        SetExplanationWithPath(dialog, string_ids::kInstallCertExplanation,
                               StoreFile::CaCertificate);
        SetOkCancelHelp(dialog);
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wparam)) {
            case IDOK:
                EndDialog(dialog, 1);
                break;
            case IDCANCEL:
                EndDialog(dialog, 0);
                break;
            case kHelpButton:
                OpenHelp(dialog, HELP_CONTEXT, kHelpInstallCa);
                break;
            case kExplanationBox:
                ClearSelectionOnFocus(dialog, wparam);
                break;
        }
    }
    return 0;
}

INT_PTR CALLBACK NewCertProc(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    if (message == WM_INITDIALOG) {
        SetInterfaceCaption(dialog);
        // The question is fetched with the long limit, unlike the other labels, which use the
        // short one.
        SetHostText(dialog, kConfirmationLabel, string_ids::kNewCertConfirmation, kLongLimit);
        SetHostText(dialog, IDNO, string_ids::kNo, kShortLimit);
        SetHostText(dialog, IDYES, string_ids::kYes, kShortLimit);
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wparam)) {
            case IDYES:
                // From here the activation page leads to the generation page. At the deepest point
                // five pages are open, each owned by the one before: configuration, new
                // certificate, activation, generation and done. When the last closes, the
                // EndDialog after each RunPage closes the others in turn.
                RunPage(texts::kTemplateActivate, dialog, ActivateProc);
                EndDialog(dialog, 1);
                break;
            // Declining closes the configuration page as well, since ConfigProc ends itself once
            // this page returns.
            case IDNO:
            case IDCANCEL:
                EndDialog(dialog, 0);
                break;
        }
    }
    return 0;
}

}  // namespace wizard
