// Log lines are built in fixed 500-character buffers, formatted with the
// wsprintfA rules the texts rely on ("%X": upper-case hex, no leading zeros).
#pragma once

#include <cstdint>

inline constexpr int kMessageBufferSize = 500;

struct MessageBuffer {
    char text[kMessageBufferSize];
};

// One "%X" filled with code.
MessageBuffer FormatCode(const char* format, uint32_t code);
// One "%s" filled with text.
MessageBuffer FormatOne(const char* format, const char* text);
// Two "%s" filled in order.
MessageBuffer FormatTwo(const char* format, const char* first, const char* second);
// Three "%s" filled in order.
MessageBuffer FormatThree(const char* format, const char* first, const char* second,
                          const char* third);
