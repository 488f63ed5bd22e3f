/*
 * Shapes plain text for a character-cell screen. WrapWords splits a text into paragraphs and hands
 * each to WrapParagraph, which appends its finished lines to one shared vector; the other
 * functions stand alone. Nothing is kept between calls, and widths and positions count chars, so
 * one byte is taken as one column.
 */
#include "text_layout.h"

namespace dialogs {

namespace {

// Greedy word wrap. The paragraph's own indentation and the blanks between
// words on one line stay as they are; a wrapped line starts at a word.
void WrapParagraph(const std::string& paragraph, int width, std::vector<std::string>& lines) {
    const size_t first_line = lines.size();
    std::string line;
    size_t at = 0;
    while (at < paragraph.size()) {
        size_t gap_start = at;
        while (at < paragraph.size() && paragraph[at] == ' ') ++at;
        std::string gap = paragraph.substr(gap_start, at - gap_start);
        size_t word_start = at;
        while (at < paragraph.size() && paragraph[at] != ' ') ++at;
        std::string word = paragraph.substr(word_start, at - word_start);
        if (word.empty()) break;  // trailing blanks
        if (line.empty() && lines.size() > first_line) gap.clear();
        std::string candidate = line + gap + word;
        if (int(candidate.size()) <= width) {
            line = candidate;
            continue;
        }
        if (!line.empty()) {
            lines.push_back(line);
            line.clear();
            candidate = word;
        }
        // Cuts only while the piece is too long, so the rest, never empty, stays open for the next
        // word: at width 4, "abcdefghij" gives "abcd" and "efgh", and "ij" stays in line.
        while (int(candidate.size()) > width) {
            lines.push_back(candidate.substr(0, width));
            candidate.erase(0, width);
        }
        line = candidate;
    }
    // An empty or all-blank paragraph still yields one empty line.
    if (!line.empty() || lines.size() == first_line) lines.push_back(line);
}

}  // namespace

std::vector<std::string> WrapWords(const std::string& text, int width) {
    std::vector<std::string> lines;
    // At width 0 the cutting loop in WrapParagraph would erase nothing and never end.
    if (width < 1) width = 1;
    std::string paragraph;
    for (size_t i = 0; i <= text.size(); ++i) {
        // The step past the end acts as a newline and flushes the last paragraph, so "a\n" gives
        // "a" and an empty line.
        char ch = i < text.size() ? text[i] : '\n';
        if (ch == '\n') {
            WrapParagraph(paragraph, width, lines);
            paragraph.clear();
        } else if (ch == '\r') {
            continue;
        } else {
            paragraph += ch == '\t' ? ' ' : ch;
        }
    }
    return lines;
}

std::string StripMnemonic(const std::string& text, int* mnemonic) {
    std::string shown;
    if (mnemonic) *mnemonic = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '&' at the very end marks nothing and is shown. Only the first mark counts: "a&&b&c"
        // shows "a&bc" with mnemonic 3.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && mnemonic && *mnemonic < 0) *mnemonic = int(shown.size());
        }
        shown += text[i];
    }
    return shown;
}

std::string Align(const std::string& text, int width, int alignment) {
    if (width <= 0) return {};
    if (int(text.size()) >= width) return text.substr(0, width);
    int spare = width - int(text.size());
    // An odd spare column goes to the right when centring: spare 5 gives 2 before and 3 after.
    int before = alignment == 0 ? 0 : alignment == 1 ? spare / 2 : spare;
    return std::string(before, ' ') + text + std::string(spare - before, ' ');
}

}  // namespace dialogs

#include <cstdarg>
#include <cstdio>

namespace dialogs {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up an argument list, hence the copy; args stays fresh for the real write.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

}  // namespace dialogs
