// The profile file SSL\SSL.INI: section "SSL", eight keys, read and written
// one value at a time with the private profile calls.
#pragma once

#include <array>

#include "store.h"

enum class ProfileKey {
    HostName,
    CountryName,
    StateName,
    CityName,
    CompanyName,
    DepartmentName,
    EMailAddress,
    ProfileData
};

// The eight keys in the order the wizard writes them.
inline constexpr std::array<ProfileKey, 8> kProfileWriteOrder = {
    ProfileKey::HostName,     ProfileKey::CountryName, ProfileKey::StateName,
    ProfileKey::CityName,     ProfileKey::CompanyName, ProfileKey::DepartmentName,
    ProfileKey::EMailAddress, ProfileKey::ProfileData};

const char* ProfileKeyName(ProfileKey key);

struct ProfileValue {
    char text[kProfileValueSize];
};

// One value with the empty default; at most 249 characters. A missing file,
// section or key, or an unusable path, reads as the empty text.
ProfileValue ReadProfileValue(const char* module_dir, ProfileKey key);

// Stores the text as given (never null: that would delete the key), under
// the store's lock. False when the write failed (for instance no SSL
// directory: a profile write creates none), the path is unusable, or the
// store stayed busy or could not be repaired.
[[nodiscard]] bool WriteProfileValue(const char* module_dir, ProfileKey key, const char* value);
