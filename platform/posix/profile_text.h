// A private profile (INI) file held in memory as its lines, each kept
// verbatim with its own line end, so that a change to one value leaves every
// other byte of the file as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ProfileLine {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", or "" for a last line without one
};

struct ProfileText {
    std::vector<ProfileLine> lines;
    // The line end for new lines: the file's own style (its first line end),
    // LF for a new file.
    std::string new_line_end = "\n";
};

// Splits a file's bytes into lines; reads CRLF and LF files alike.
[[nodiscard]] ProfileText ParseProfile(std::string_view bytes);
[[nodiscard]] std::string SerializeProfile(const ProfileText& profile);

// The value of a key as a reader sees it: blanks around it dropped, and one
// pair of enclosing quotes (single or double) removed. Names compare without
// regard to case. Empty when the section or the key is missing.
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
