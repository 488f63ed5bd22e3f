// A script line taken apart, and the small text rules of the script.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace driver {

// A script line taken apart: its words, and the line itself for the verbs
// whose last argument is the rest of the line.
struct Line {
    std::string text;
    std::vector<std::string> words;
    HWND dialog;  // the innermost window as the step began (null: none)
};

// A step: false when it fails, with `error` set (empty: it cannot be read).
using StepFn = bool (*)(const Line&, std::string*);

// Whether `word` is `name`, whatever its case (verbs and key names).
bool Is(const std::string& word, const char* name);

std::vector<std::string> Words(const std::string& text);

// The rest of a line after `count` words and one blank, with \n unescaped.
std::string RestAfter(const std::string& line, int count);

// `text` in double quotes, its line breaks as \n and \r.
std::string Quote(const std::string& text);

}  // namespace driver
