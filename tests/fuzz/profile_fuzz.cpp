// The profile reader and writer on any file, however damaged: reading never
// crashes or hangs; a value written reads back as written, after the file
// is encoded and read again; every other key keeps its value.
//
// Input: four lines, then the file's bytes. The lines: "set", "delete" or
// anything else (only read); the section; the key; the value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile_text.h"

namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

std::string_view NextLine(std::string_view& input) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    return line;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Names and values a writer can store so that a reader gives them back
// unchanged: printable ASCII without the characters the file's grammar
// gives a meaning (brackets, '=', quotes, a leading ';'), no blanks at
// either end.
bool Storable(std::string_view text, bool may_be_empty, std::string_view forbidden) {
    if (text.empty()) return may_be_empty;
    if (text.front() == ' ' || text.back() == ' ' || text.front() == ';') return false;
    for (char c : text)
        if (c < 0x20 || c > 0x7E || forbidden.find(c) != std::string_view::npos) return false;
    return true;
}

struct Entry {
    std::string section;
    std::string key;
    std::optional<std::string> value;
};

std::vector<Entry> AllEntries(const ProfileText& profile) {
    std::vector<Entry> entries;
    for (const std::string& section : SectionNames(profile)) {
        // A name that does not survive the ANSI code page (a Unicode file's)
        // may not find its own section again.
        auto keys = KeyNames(profile, section);
        if (!keys) continue;
        for (const std::string& key : *keys)
            entries.push_back({section, key, FindValue(profile, section, key)});
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string op(NextLine(input));
    const std::string section(NextLine(input));
    const std::string key(NextLine(input));
    const std::string value(NextLine(input));

    ProfileText profile = DecodeProfile(std::string(input));
    const std::vector<Entry> before = AllEntries(profile);

    const bool set = op == "set";
    const bool erase = op == "delete";
    if (!set && !erase) return 0;
    if (!Storable(section, false, "[]") || !Storable(key, false, "[]=")) return 0;
    if (set && !Storable(value, true, "[]=\"'")) return 0;

    if (set)
        SetValue(profile, section, key, value);
    else
        DeleteKey(profile, section, key);
    const ProfileText after = DecodeProfile(EncodeProfile(profile));
    if (set) Check(FindValue(after, section, key) == value, "read after write");

    for (const Entry& entry : before) {
        if (SameName(entry.section, section) && SameName(entry.key, key)) continue;
        Check(FindValue(after, entry.section, entry.key) == entry.value, "other keys kept");
    }
    return 0;
}
