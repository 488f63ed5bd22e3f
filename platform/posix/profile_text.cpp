#include "profile_text.h"

#include <cstddef>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The name of a section header line ("[name]", blanks allowed around and
// inside the brackets), or nothing when the line is not a header.
std::optional<std::string_view> SectionHeader(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    auto close = line.find(']');
    return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

struct Entry {
    std::string_view key;
    std::string_view value;  // untrimmed, as stored after the equals sign
};

// A key line inside a section (never a header, which ends the section):
// "key=value". A line without an equals sign and a comment line (first
// character ';') hold no key, as on Win32.
std::optional<Entry> KeyLine(std::string_view line) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
    auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return Entry{Trim(trimmed.substr(0, equals)), trimmed.substr(equals + 1)};
}

std::string_view ReaderValue(std::string_view stored) {
    stored = Trim(stored);
    if (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
        stored.back() == stored.front()) {
        stored.remove_prefix(1);
        stored.remove_suffix(1);
    }
    return stored;
}

// Line indices: [header, end) of a section, end being the next header or
// the end of the file.
struct SectionSpan {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionSpan> FindSection(const ProfileText& profile, std::string_view section) {
    const auto& lines = profile.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto name = SectionHeader(lines[i].text);
        if (!name || !SameName(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionHeader(lines[end].text)) ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const ProfileText& profile, const SectionSpan& span,
                                   std::string_view key) {
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        auto entry = KeyLine(profile.lines[i].text);
        if (entry && SameName(entry->key, key)) return i;
    }
    return std::nullopt;
}

// Inserting after a last line that has no line end first gives it one.
void InsertLine(ProfileText& profile, std::size_t at, std::string text) {
    auto& lines = profile.lines;
    if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = profile.new_line_end;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                 ProfileLine{std::move(text), profile.new_line_end});
}

std::string KeyValueLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line += value;
    return line;
}

}  // namespace

ProfileText ParseProfile(std::string_view bytes) {
    ProfileText profile;
    bool style_known = false;
    while (!bytes.empty()) {
        auto newline = bytes.find('\n');
        ProfileLine line;
        if (newline == std::string_view::npos) {
            line.text = std::string(bytes);
            bytes = {};
        } else {
            bool crlf = newline > 0 && bytes[newline - 1] == '\r';
            line.text = std::string(bytes.substr(0, crlf ? newline - 1 : newline));
            line.end = crlf ? "\r\n" : "\n";
            bytes.remove_prefix(newline + 1);
            if (!style_known) profile.new_line_end = line.end;
            style_known = true;
        }
        profile.lines.push_back(std::move(line));
    }
    return profile;
}

std::string SerializeProfile(const ProfileText& profile) {
    std::string bytes;
    for (const auto& line : profile.lines) {
        bytes += line.text;
        bytes += line.end;
    }
    return bytes;
}

std::optional<std::string> FindValue(const ProfileText& profile, std::string_view section,
                                     std::string_view key) {
    auto span = FindSection(profile, section);
    if (!span) return std::nullopt;
    auto index = FindKey(profile, *span, key);
    if (!index) return std::nullopt;
    return std::string(ReaderValue(KeyLine(profile.lines[*index].text)->value));
}

std::vector<std::string> SectionNames(const ProfileText& profile) {
    std::vector<std::string> names;
    for (const auto& line : profile.lines)
        if (auto name = SectionHeader(line.text)) names.emplace_back(*name);
    return names;
}

std::optional<std::vector<std::string>> KeyNames(const ProfileText& profile,
                                                 std::string_view section) {
    auto span = FindSection(profile, section);
    if (!span) return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t i = span->header + 1; i < span->end; ++i)
        if (auto entry = KeyLine(profile.lines[i].text)) names.emplace_back(entry->key);
    return names;
}

void SetValue(ProfileText& profile, std::string_view section, std::string_view key,
              std::string_view value) {
    auto span = FindSection(profile, section);
    if (!span) {
        std::string header = "[";
        header += section;
        header += ']';
        std::size_t at = profile.lines.size();
        InsertLine(profile, at, std::move(header));
        InsertLine(profile, at + 1, KeyValueLine(key, value));
        return;
    }
    if (auto index = FindKey(profile, *span, key)) {
        // The stored spelling of the key name stays.
        auto& line = profile.lines[*index];
        line.text = KeyValueLine(KeyLine(line.text)->key, value);
        return;
    }
    // After the last non-blank line of the section, so that blank lines
    // that separate it from the next one stay where they are.
    std::size_t at = span->end;
    while (at > span->header + 1 && Trim(profile.lines[at - 1].text).empty()) --at;
    InsertLine(profile, at, KeyValueLine(key, value));
}

bool DeleteKey(ProfileText& profile, std::string_view section, std::string_view key) {
    auto span = FindSection(profile, section);
    if (!span) return false;
    auto index = FindKey(profile, *span, key);
    if (!index) return false;
    profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(*index));
    return true;
}

bool DeleteSection(ProfileText& profile, std::string_view section) {
    auto span = FindSection(profile, section);
    if (!span) return false;
    auto& lines = profile.lines;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(span->header),
                lines.begin() + static_cast<std::ptrdiff_t>(span->end));
    return true;
}
