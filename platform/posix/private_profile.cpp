// GetPrivateProfileStringA and WritePrivateProfileStringA with the Win32
// behaviour the module relies on: one value per call, the default for
// anything missing, at most size - 1 characters, names without regard to
// case, the text stored as given and every other line of the file kept.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "posix_winapi.h"
#include "profile_file.h"
#include "profile_text.h"

namespace {

// Copies at most size - 1 characters and a terminator; the count copied.
DWORD CopyValue(std::string_view value, LPSTR buffer, DWORD size) {
    std::size_t count = value.size() < size ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), count);
    buffer[count] = '\0';
    return static_cast<DWORD>(count);
}

// Win32's form of a list of names: each terminated, the whole ended by one
// more terminator. A list cut short ends in two terminators and counts
// size - 2, as on Win32.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::size_t used = 0;
    for (const auto& name : names) {
        if (used + name.size() + 2 > size) {
            std::size_t fits = size - 2 - used;
            std::memcpy(buffer + used, name.data(), fits);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    buffer[used] = '\0';
    if (used == 0) buffer[1] = '\0';
    return static_cast<DWORD>(used);
}

// The default as Win32 gives it back: trailing spaces dropped (tabs stay,
// unlike around a stored value).
std::string_view DefaultValue(LPCSTR default_text) {
    std::string_view text = default_text == nullptr ? "" : default_text;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

ProfileText ReadProfile(LPCSTR file_name) {
    std::string bytes;
    if (ReadWholeFile(file_name, bytes) != ReadOutcome::Read) return {};
    return DecodeProfile(std::move(bytes));
}

}  // namespace

WINPLAT_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_text,
                                                  LPSTR buffer, DWORD size, LPCSTR file_name) {
    if (buffer == nullptr || size == 0) return 0;
    if (file_name == nullptr) return CopyValue(DefaultValue(default_text), buffer, size);
    ProfileText profile = ReadProfile(file_name);
    if (section == nullptr) return CopyList(SectionNames(profile), buffer, size);
    if (key == nullptr) {
        // A missing section gives the default, not an empty list, as on Win32.
        if (auto names = KeyNames(profile, section)) return CopyList(*names, buffer, size);
        return CopyValue(DefaultValue(default_text), buffer, size);
    }
    auto value = FindValue(profile, section, key);
    return CopyValue(value ? std::string_view(*value) : DefaultValue(default_text), buffer, size);
}

WINPLAT_API BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                                   LPCSTR file_name) {
    if (section == nullptr || file_name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string bytes;
    switch (ReadWholeFile(file_name, bytes)) {
        case ReadOutcome::Read:
        case ReadOutcome::Missing:
            break;
        case ReadOutcome::Failed:
            // Never replace a file we could not read: its other lines would be lost.
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
    }
    ProfileText profile = DecodeProfile(std::move(bytes));
    // A null key deletes the section, a null value the key.
    if (key == nullptr) {
        if (!DeleteSection(profile, section)) return TRUE;
    } else if (value == nullptr) {
        if (!DeleteKey(profile, section, key)) return TRUE;
    } else {
        SetValue(profile, section, key, value);
    }
    return ReplaceFile(file_name, EncodeProfile(std::move(profile))) ? TRUE : FALSE;
}
