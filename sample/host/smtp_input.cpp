#include "smtp_input.h"

#include <cctype>

namespace smtp_input {

namespace {

bool StartsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
    for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
        if (at + i >= text.size() ||
            std::toupper(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

bool HasForbiddenCharacter(std::string_view line) {
    return line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos;
}

DeclaredSize CheckDeclaredSize(const std::string& parameters, std::size_t limit) {
    std::size_t at = 0;
    while (at < parameters.size()) {
        std::size_t end = parameters.find(' ', at);
        if (end == std::string::npos) end = parameters.size();
        if (StartsWithNoCase(parameters, at, "SIZE=") && end - at >= 5) {
            if (end - at == 5) return DeclaredSize::kMalformed;
            std::size_t value = 0;
            bool over = false;
            for (std::size_t i = at + 5; i < end; ++i) {
                unsigned char c = static_cast<unsigned char>(parameters[i]);
                if (!std::isdigit(c)) return DeclaredSize::kMalformed;
                // Any number of digits is a size; past the limit it is over.
                if (!over) value = value * 10 + (c - '0');
                over = over || value > limit;
            }
            return over ? DeclaredSize::kOver : DeclaredSize::kWithin;
        }
        at = end + 1;
    }
    return DeclaredSize::kNone;
}

DataReader::Step DataReader::Take(std::string_view& line, bool crlf) {
    // Only CR LF . CR LF ends the data: a dot line after or before a bare
    // LF is text, so that a message cannot smuggle a second one past a
    // receiver that reads line ends differently.
    bool end = after_crlf_ && crlf && line == ".";
    after_crlf_ = crlf;
    if (end) return Step::kEnd;
    if (HasForbiddenCharacter(line)) forbidden_ = true;
    // RFC 5321 4.5.2: a leading dot with more on the line was added.
    if (line.size() > 1 && line[0] == '.') line.remove_prefix(1);
    return Step::kText;
}

}  // namespace smtp_input
