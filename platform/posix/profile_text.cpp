#include "profile_text.h"

#include "../include/profile_value.h"  // also built alone, by the fuzz target

#include <cstddef>
#include <cstdint>

namespace {

// --- the ANSI code page (1252) and Unicode

// Code page 1252 at 0x80..0x9F; 0 where it defines nothing, which Win32
// maps to the same number in Unicode.
constexpr char16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t FromAnsi(unsigned char byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    char16_t mapped = kHigh1252[byte - 0x80];
    return mapped != 0 ? mapped : byte;
}

// '?' for what the code page cannot show.
char ToAnsi(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
    if (code < 0xA0) return kHigh1252[code - 0x80] == 0 ? static_cast<char>(code) : '?';
    for (int i = 0; i < 32; ++i)
        if (kHigh1252[i] == code) return static_cast<char>(0x80 + i);
    return '?';
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr char32_t kInvalid = 0xFFFFFFFF;

// One code point from UTF-8 at i, which moves past it. An ill-formed
// sequence gives kInvalid for its longest well-formed start, or for one
// byte. Lone surrogates (as a UTF-16 file may hold them) pass.
char32_t NextUtf8(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int more = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, code = lead & 0x07;
    } else {
        return kInvalid;
    }
    for (int k = 0; k < more; ++k) {
        if (i >= text.size()) return kInvalid;
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return kInvalid;
        code = (code << 6) | (next & 0x3F);
        ++i;
        // Overlong and out-of-range starts end at their second byte.
        if (k == 0 && ((lead == 0xE0 && next < 0xA0) || (lead == 0xF0 && next < 0x90) ||
                       (lead == 0xF4 && next > 0x8F)))
            return kInvalid;
    }
    return code;
}

std::string Utf8ToAnsi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = NextUtf8(text, i);
        if (code == kInvalid) {
            out += '?';
        } else if (code >= 0x10000) {
            out += "??";  // one per UTF-16 unit, as Win32 gives them
        } else {
            out += ToAnsi(code);
        }
    }
    return out;
}

std::string AnsiToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) AppendUtf8(out, FromAnsi(static_cast<unsigned char>(c)));
    return out;
}

// Names and values as the caller gives and gets them (ANSI) against the
// file's own text.
std::string ToFileText(const ProfileText& profile, std::string_view ansi) {
    return profile.encoding == ProfileEncoding::Ansi ? std::string(ansi) : AnsiToUtf8(ansi);
}

std::string FromFileText(const ProfileText& profile, std::string_view text) {
    return profile.encoding == ProfileEncoding::Ansi ? std::string(text) : Utf8ToAnsi(text);
}

// --- lines

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
    return TrimProfileBlanks(text);
}

// A name as compared: up to any zero byte, blanks around it dropped.
std::string_view NameOf(std::string_view text) {
    auto zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    return Trim(text);
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    a = NameOf(a);
    b = NameOf(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Offsets into the text: the line is [begin, text_end), its line end (a
// run of CR and LF) [text_end, end).
struct Line {
    std::size_t begin = 0;
    std::size_t text_end = 0;
    std::size_t end = 0;
};

class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool Next(Line& line) {
        if (pos_ >= text_.size()) return false;
        line.begin = pos_;
        while (pos_ < text_.size() && !IsLineEnd(text_[pos_])) ++pos_;
        line.text_end = pos_;
        while (pos_ < text_.size() && IsLineEnd(text_[pos_])) ++pos_;
        line.end = pos_;
        return true;
    }
    std::string_view TextOf(const Line& line) const {
        return text_.substr(line.begin, line.text_end - line.begin);
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The name of a section line: from '[' to the last ']' of the line.
std::optional<std::string_view> SectionHeader(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    auto close = line.rfind(']');
    if (close == 0 || close == std::string_view::npos) return std::nullopt;
    return NameOf(line.substr(1, close - 1));
}

struct Entry {
    std::string_view key;
    std::string_view value;  // as stored after the equals sign
};

// A key line inside a section (never a section line, which ends the
// section): "key=value". A line without an equals sign holds no key. A
// comment line (first character ';') is no different: it only never holds a
// key that anyone asks for.
std::optional<Entry> KeyLine(std::string_view line) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty()) return std::nullopt;
    auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return Entry{NameOf(trimmed.substr(0, equals)), trimmed.substr(equals + 1)};
}

std::string_view ReaderValue(std::string_view stored) {
    return ProfileValueAsRead(stored);
}

// Where a section and a key lie in the text.
struct Found {
    bool section = false;
    Line header;
    // The last line of the section that is not blank (the header when
    // there is none), after which a new key goes.
    Line last_filled;
    // Where the section ends: the next section line, or the end.
    std::size_t section_end = 0;
    bool key = false;
    Line key_line;
};

// key: none when only the section is wanted.
Found Find(std::string_view text, std::string_view section, std::optional<std::string_view> key) {
    Found found;
    Lines lines(text);
    Line line;
    bool inside = false;
    while (lines.Next(line)) {
        std::string_view line_text = lines.TextOf(line);
        if (auto name = SectionHeader(line_text)) {
            if (inside) {
                found.section_end = line.begin;
                return found;
            }
            if (SameName(*name, section)) {
                inside = true;
                found.section = true;
                found.header = found.last_filled = line;
            }
            continue;
        }
        if (!inside) continue;
        if (!Trim(line_text).empty()) found.last_filled = line;
        if (!found.key && key) {
            auto entry = KeyLine(line_text);
            if (entry && SameName(entry->key, *key)) {
                found.key = true;
                found.key_line = line;
            }
        }
    }
    found.section_end = text.size();
    return found;
}

// The line end for new lines: CRLF when the file's first line end holds a
// CR, else LF (also for a new file).
std::string NewLineEnd(std::string_view text) {
    Lines lines(text);
    Line line;
    while (lines.Next(line)) {
        if (line.end == line.text_end) continue;
        return text.substr(line.text_end, line.end - line.text_end).find('\r') ==
                       std::string_view::npos
                   ? "\n"
                   : "\r\n";
    }
    return "\n";
}

std::string KeyValueLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line += value;
    return line;
}

void Splice(std::string& text, std::size_t at, std::size_t length, std::string_view with) {
    text.replace(at, length, with);
}

}  // namespace

ProfileText DecodeProfile(std::string bytes) {
    ProfileText profile;
    auto starts = [&](std::string_view mark) {
        return bytes.size() >= mark.size() &&
               std::string_view(bytes).substr(0, mark.size()) == mark;
    };
    if (starts("\xEF\xBB\xBF")) {
        profile.encoding = ProfileEncoding::Utf8;
        bytes.erase(0, 3);
        profile.text = std::move(bytes);
        return profile;
    }
    const bool little = starts("\xFF\xFE");
    if (!little && !starts("\xFE\xFF")) {
        profile.text = std::move(bytes);
        return profile;
    }
    profile.encoding = little ? ProfileEncoding::Utf16Le : ProfileEncoding::Utf16Be;
    std::string& out = profile.text;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(little ? (a | (b << 8)) : ((a << 8) | b));
    };
    // An odd last byte is no character.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, code);
    }
    return profile;
}

std::string EncodeProfile(ProfileText profile) {
    switch (profile.encoding) {
        case ProfileEncoding::Ansi:
            return std::move(profile.text);
        case ProfileEncoding::Utf8:
            return "\xEF\xBB\xBF" + profile.text;
        case ProfileEncoding::Utf16Le:
        case ProfileEncoding::Utf16Be:
            break;
    }
    const bool little = profile.encoding == ProfileEncoding::Utf16Le;
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    out.reserve(2 + 2 * profile.text.size());
    auto put = [&](char32_t unit) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += little ? low : high;
        out += little ? high : low;
    };
    const std::string_view text = profile.text;
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = NextUtf8(text, i);
        if (code == kInvalid) code = 0xFFFD;
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

std::optional<std::string> FindValue(const ProfileText& profile, std::string_view section,
                                     std::string_view key) {
    const std::string file_section = ToFileText(profile, section);
    const std::string file_key = ToFileText(profile, key);
    Found found = Find(profile.text, file_section, file_key);
    if (!found.key) return std::nullopt;
    std::string_view line(profile.text.data() + found.key_line.begin,
                          found.key_line.text_end - found.key_line.begin);
    return FromFileText(profile, ReaderValue(KeyLine(line)->value));
}

std::vector<std::string> SectionNames(const ProfileText& profile) {
    std::vector<std::string> names;
    Lines lines(profile.text);
    Line line;
    while (lines.Next(line))
        if (auto name = SectionHeader(lines.TextOf(line)))
            names.push_back(FromFileText(profile, *name));
    return names;
}

std::optional<std::vector<std::string>> KeyNames(const ProfileText& profile,
                                                 std::string_view section) {
    const std::string file_section = ToFileText(profile, section);
    Found found = Find(profile.text, file_section, std::nullopt);
    if (!found.section) return std::nullopt;
    std::vector<std::string> names;
    std::string_view rest(profile.text.data() + found.header.end,
                          found.section_end - found.header.end);
    Lines lines(rest);
    Line line;
    while (lines.Next(line))
        if (auto entry = KeyLine(lines.TextOf(line)))
            names.push_back(FromFileText(profile, entry->key));
    return names;
}

void SetValue(ProfileText& profile, std::string_view section, std::string_view key,
              std::string_view value) {
    const std::string file_section = ToFileText(profile, section);
    const std::string file_key = ToFileText(profile, key);
    const std::string file_value = ToFileText(profile, value);
    std::string& text = profile.text;
    Found found = Find(text, file_section, file_key);
    const std::string line_end = NewLineEnd(text);
    if (found.key) {
        // The stored spelling of the key name stays.
        std::string_view line(text.data() + found.key_line.begin,
                              found.key_line.text_end - found.key_line.begin);
        std::string replaced = KeyValueLine(KeyLine(line)->key, file_value);
        Splice(text, found.key_line.begin, found.key_line.text_end - found.key_line.begin,
               replaced);
        return;
    }
    std::string added;
    std::size_t at = text.size();
    if (found.section) {
        // After the last filled line of the section and its own line end,
        // so that blank lines that separate it from the next section stay
        // where they are.
        const Line& last = found.last_filled;
        at = last.text_end;
        if (last.end == last.text_end) {
            added = line_end;  // the file's last line had none
        } else {
            at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
        }
        added += KeyValueLine(file_key, file_value) + line_end;
    } else {
        if (!text.empty() && !IsLineEnd(text.back())) added = line_end;
        added +=
            "[" + file_section + "]" + line_end + KeyValueLine(file_key, file_value) + line_end;
    }
    Splice(text, at, 0, added);
}

bool DeleteKey(ProfileText& profile, std::string_view section, std::string_view key) {
    const std::string file_section = ToFileText(profile, section);
    const std::string file_key = ToFileText(profile, key);
    Found found = Find(profile.text, file_section, file_key);
    if (!found.key) return false;
    // The line with its own line end; blank lines after it stay.
    const Line& line = found.key_line;
    std::size_t end = line.text_end;
    if (end < line.end) end += profile.text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    Splice(profile.text, line.begin, end - line.begin, {});
    return true;
}

bool DeleteSection(ProfileText& profile, std::string_view section) {
    const std::string file_section = ToFileText(profile, section);
    Found found = Find(profile.text, file_section, std::nullopt);
    if (!found.section) return false;
    Splice(profile.text, found.header.begin, found.section_end - found.header.begin, {});
    return true;
}
