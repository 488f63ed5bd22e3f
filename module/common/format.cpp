/*
 * Fills a caller's printf-style format into a MessageBuffer returned by value, so a line needs no
 * heap and no shared buffer.
 */
#include "format.h"

#include <cstdio>

MessageBuffer FormatCode(const char* format, uint32_t code) {
    MessageBuffer out{};
    // A longer line is cut to 499 characters plus the zero byte; %X takes an unsigned int, hence
    // the cast.
    std::snprintf(out.text, sizeof out.text, format, static_cast<unsigned>(code));
    return out;
}

MessageBuffer FormatOne(const char* format, const char* text) {
    MessageBuffer out{};
    std::snprintf(out.text, sizeof out.text, format, text);
    return out;
}

MessageBuffer FormatTwo(const char* format, const char* first, const char* second) {
    MessageBuffer out{};
    std::snprintf(out.text, sizeof out.text, format, first, second);
    return out;
}

MessageBuffer FormatThree(const char* format, const char* first, const char* second,
                          const char* third) {
    MessageBuffer out{};
    std::snprintf(out.text, sizeof out.text, format, first, second, third);
    return out;
}
