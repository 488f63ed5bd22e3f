/*
 * Splits script lines into words and converts text between the script's one-line form and the real
 * one.
 */
#include "script_line.h"

#include <cstring>
#include <sstream>

namespace driver {

bool Is(const std::string& word, const char* name) {
    return _stricmp(word.c_str(), name) == 0;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The rest of a line after `count` words and one blank, with \n unescaped.
std::string RestAfter(const std::string& line, int count) {
    // `at` ends on the blank after the last counted word, and just that one blank is dropped, so
    // further blanks belong to the text. A line that ends with that word gives an empty rest.
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = line.find_first_not_of(' ', at);
        at = line.find(' ', at);
        if (at == std::string::npos) return "";
    }
    std::string rest = line.substr(at + 1);
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        // Only \n is an escape; a backslash before anything else stays as it is.
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(rest[i]);
        }
    }
    return out;
}

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
    }
    return out + "\"";
}

}  // namespace driver
