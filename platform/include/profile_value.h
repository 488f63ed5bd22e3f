// How a profile reader gives a stored value back: blanks (space, tab, CR,
// LF, VT, FF and the end-of-file mark 0x1A) dropped around it, then one pair
// of enclosing quotes, single or double, removed. Win32's reader does this
// (as Wine gives it) and our POSIX reader does the same with this rule; the
// wizard asks it whether a value it writes would read back empty.
#pragma once

#include <string_view>

inline bool IsProfileBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A;
}

inline std::string_view TrimProfileBlanks(std::string_view text) {
    while (!text.empty() && IsProfileBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsProfileBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The value as read back, from the stored text up to any zero byte.
inline std::string_view ProfileValueAsRead(std::string_view stored) {
    auto zero = stored.find('\0');
    if (zero != std::string_view::npos) stored = stored.substr(0, zero);
    stored = TrimProfileBlanks(stored);
    if (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
        stored.back() == stored.front()) {
        stored.remove_prefix(1);
        stored.remove_suffix(1);
    }
    return stored;
}
