// A private profile (INI) file's text read as Win32 reads it, and changed
// one value at a time so that every other byte of the file stays as it was.
// The text is scanned, never split into a copy of its lines, so that time
// and memory stay in proportion to the file.
//
// How Win32 (as Wine gives it) reads a file: a line ends at a CR or an LF,
// and a run of them ends one line; blanks (space, tab, CR, LF, VT, FF) and
// the end-of-file mark 0x1A are dropped around lines, names and values. A
// section line is a line that begins with '[' and holds a ']'; its name runs
// to the last ']'. A line that begins with '[' without any ']' is an
// ordinary line. A file that begins with a byte-order mark (UTF-16 little or
// big endian, or UTF-8) is read as Unicode and its values are given in the
// ANSI code page (1252), '?' for what it cannot show; a write keeps the
// file's encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ProfileEncoding { Ansi, Utf8, Utf16Le, Utf16Be };

struct ProfileText {
    // The file's text without its byte-order mark: ANSI bytes, or UTF-8 for
    // a Unicode file.
    std::string text;
    ProfileEncoding encoding = ProfileEncoding::Ansi;
};

[[nodiscard]] ProfileText DecodeProfile(std::string bytes);
// Back to the file's own encoding, with its byte-order mark.
[[nodiscard]] std::string EncodeProfile(ProfileText profile);

// The value of a key as a reader sees it: blanks around it dropped, one
// pair of enclosing quotes (single or double) removed, up to any zero byte.
// Names compare without regard to case, blanks around them dropped. Only
// the first section of a name counts. Empty when the section or the key is
// missing.
[[nodiscard]] std::optional<std::string> FindValue(const ProfileText& profile,
                                                   std::string_view section, std::string_view key);
[[nodiscard]] std::vector<std::string> SectionNames(const ProfileText& profile);
// Empty optional when the section is missing.
[[nodiscard]] std::optional<std::vector<std::string>> KeyNames(const ProfileText& profile,
                                                               std::string_view section);

// Stores "key=value" as given: in place of the key's line when it exists,
// else after the last entry of its section, else in a new section at the end.
void SetValue(ProfileText& profile, std::string_view section, std::string_view key,
              std::string_view value);
// Removes the key's line; false when there was none.
bool DeleteKey(ProfileText& profile, std::string_view section, std::string_view key);
// Removes the section's header and every line up to the next section; false
// when there was none.
bool DeleteSection(ProfileText& profile, std::string_view section);
