// Text shaping shared by the control kinds and the viewers.
#pragma once

#include <string>
#include <vector>

namespace dialogs {

// Breaks text into lines of at most width characters: "\r\n" or "\n" ends a
// line (so an empty line stays empty), words wrap at blanks, a word longer
// than the width is cut into pieces, tabs become blanks.
std::vector<std::string> WrapWords(const std::string& text, int width);

// The text a label or button shows: "&x" marks x as the mnemonic and shows
// x, "&&" shows one '&'. mnemonic gets the index of the marked character in
// the result, or -1.
std::string StripMnemonic(const std::string& text, int* mnemonic = nullptr);

// The text cut or padded to width, aligned left (0), centred (1) or right (2).
std::string Align(const std::string& text, int width, int alignment);

}  // namespace dialogs

namespace dialogs {

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dialogs
