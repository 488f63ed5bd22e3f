#include "profile.h"

#include "store_commit.h"
#include "texts.h"
#include "winapi.h"

const char* ProfileKeyName(ProfileKey key) {
    switch (key) {
        case ProfileKey::HostName:
            return texts::kKeyHostName;
        case ProfileKey::CountryName:
            return texts::kKeyCountryName;
        case ProfileKey::StateName:
            return texts::kKeyStateName;
        case ProfileKey::CityName:
            return texts::kKeyCityName;
        case ProfileKey::CompanyName:
            return texts::kKeyCompanyName;
        case ProfileKey::DepartmentName:
            return texts::kKeyDepartmentName;
        case ProfileKey::EMailAddress:
            return texts::kKeyEMailAddress;
        case ProfileKey::ProfileData:
            return texts::kKeyProfileData;
    }
    return texts::kKeyHostName;
}

ProfileValue ReadProfileValue(const char* module_dir, ProfileKey key) {
    ProfileValue value{};
    PathBuffer path;
    if (!StorePathIn(module_dir, StoreFile::Profile, path)) return value;
    GetPrivateProfileStringA(texts::kProfileSection, ProfileKeyName(key), "", value.text,
                             sizeof value.text, path.text);
    value.text[sizeof value.text - 1] = '\0';
    return value;
}

bool WriteProfileValue(const char* module_dir, ProfileKey key, const char* value) {
    PathBuffer path;
    if (!StorePathIn(module_dir, StoreFile::Profile, path)) return false;
    // The read, change and replace of the file under the store's lock, once
    // an unfinished commit (which may carry the profile) is put right: two
    // writers at once would each replace the file with their own copy.
    const StoreGuard store(module_dir);
    if (!store.ready() && !store.unguarded()) return false;
    return WritePrivateProfileStringA(texts::kProfileSection, ProfileKeyName(key), value,
                                      path.text) != FALSE;
}
