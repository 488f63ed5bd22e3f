// Command 1 of SSL_GEN_CERT: the checks, the profile, the generator and the
// start request.
#include <openssl/crypto.h>

#include <cstring>

#include "generate.h"
#include "hostbase.h"
#include "hostctl.h"
#include "profile.h"
#include "store.h"
#include "string_ids.h"
#include "texts.h"
#include "wizard.h"

namespace wizard {

namespace {

struct Field {
    char text[kFieldSize];
};

Field ReadField(HWND dialog, int id) {
    Field field{};
    GetDlgItemTextA(dialog, id, field.text, static_cast<int>(sizeof field.text));
    field.text[sizeof field.text - 1] = '\0';
    return field;
}

// The page's messages: owned by it, error icon, OK, in front.
void ShowPageMessage(HWND dialog, const char* text) {
    const char* caption = GetString(string_ids::kInterfaceName, string_ids::kShortLimit);
    MessageBoxA(dialog, text, caption, MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
}

void ShowPageError(HWND dialog, int text_id) {
    ShowPageMessage(dialog, GetString(text_id, string_ids::kShortLimit));
}

void ShowRequired(HWND dialog, int field) {
    ShowPageError(dialog, string_ids::kFieldRequired);
    SetFocus(GetDlgItem(dialog, field));
}

// The SSL directory, as generation makes it: a profile write creates no
// directory, and on a first run every value would otherwise be lost.
void MakeStoreDirectory(const char* module_dir) {
    PathBuffer directory{};
    if (StorePathIn(module_dir, StoreFile::Directory, directory))
        (void)CreateDirectoryA(directory.text, nullptr);
}

void Write(const char* module_dir, ProfileKey key, const char* value) {
    // A failed write is not reported to the administrator: generation goes
    // on, and start-up reports what it cannot load.
    (void)WriteProfileValue(module_dir, key, value);
}

}  // namespace

bool GenerateFromPage(HWND dialog) {
    Field host_name = ReadField(dialog, kHostNameField);
    Field email = ReadField(dialog, kEMailField);
    Field company = ReadField(dialog, kCompanyField);
    Field country = ReadField(dialog, kCountryField);
    // Blanks count as content, but a host name of blanks only reads back
    // from the profile as empty and could not key the pass phrase.
    if (host_name.text[0] == '\0' || ReadsBackEmpty(host_name.text))
        return ShowRequired(dialog, kHostNameField), false;
    if (email.text[0] == '\0') return ShowRequired(dialog, kEMailField), false;
    if (company.text[0] == '\0') return ShowRequired(dialog, kCompanyField), false;
    if (country.text[0] == '\0') return ShowRequired(dialog, kCountryField), false;

    Field password = ReadField(dialog, kPasswordField);
    Field password_again = ReadField(dialog, kPasswordAgainField);
    // Byte for byte: a locale's collation can call two different texts equal.
    if (std::strcmp(password.text, password_again.text) != 0) {
        OPENSSL_cleanse(password.text, sizeof password.text);
        OPENSSL_cleanse(password_again.text, sizeof password_again.text);
        ShowPageError(dialog, string_ids::kPasswordsDiffer);
        SetFocus(GetDlgItem(dialog, kPasswordField));
        return false;
    }
    OPENSSL_cleanse(password_again.text, sizeof password_again.text);

    Field state = ReadField(dialog, kStateField);
    Field city = ReadField(dialog, kCityField);
    Field department = ReadField(dialog, kDepartmentField);

    char module_dir[kPathBufferSize];
    GetModuleDirectory(module_dir);
    MakeStoreDirectory(module_dir);
    // HostName and ProfileData unlock the store's key: they change only with
    // it, in the generation's commit. Until then they keep what unlocks the
    // key in the store, written back in their places so that a new file
    // still lists the eight keys in order.
    const ProfileValue old_host_name = ReadProfileValue(module_dir, ProfileKey::HostName);
    const ProfileValue old_profile_data = ReadProfileValue(module_dir, ProfileKey::ProfileData);
    Write(module_dir, ProfileKey::HostName, old_host_name.text);
    Write(module_dir, ProfileKey::CountryName, country.text);
    Write(module_dir, ProfileKey::StateName, state.text);
    Write(module_dir, ProfileKey::CityName, city.text);
    Write(module_dir, ProfileKey::CompanyName, company.text);
    Write(module_dir, ProfileKey::DepartmentName, department.text);
    Write(module_dir, ProfileKey::EMailAddress, email.text);
    Write(module_dir, ProfileKey::ProfileData, old_profile_data.text);

    const int generated = GenerateServerCertificateWithProfileIn(
        module_dir, country.text, state.text, city.text, company.text, department.text,
        host_name.text, email.text, password.text);
    OPENSSL_cleanse(password.text, sizeof password.text);
    if (generated == 0) {
        // The generator has logged why, and the profile still opens the key
        // in the store. Nothing new to start or to report as made: the page
        // stays open with what was typed, so that the administrator can try
        // again.
        ShowPageMessage(dialog, texts::kGenerationFailedMessage);
        return false;
    }

    if (QPiIsServerActive(texts::kServerName) == 0) (void)QPiStartServer(texts::kServerName);
    return true;
}

}  // namespace wizard
