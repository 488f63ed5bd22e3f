/*
 * Draws characters with their attributes into a grid of cells and gives the grid back as text.
 * Text, Fill and Frame write through Put, which drops cells outside the grid and blanks control
 * characters, so they need no bounds checks of their own. Lines reads the characters only;
 * attributes are lost there.
 */
#include "canvas.h"

namespace dialogs {

void Canvas::Put(int col, int row, char ch, uint8_t attributes) {
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return;
    // Control characters would move a real terminal's cursor.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
    // Cells lie row by row: with 80 columns, column 5 of row 2 is index 165.
    cells_[size_t(row) * cols_ + col] = Cell{ch, attributes};
}

void Canvas::Text(int col, int row, const std::string& text, uint8_t attributes) {
    for (size_t i = 0; i < text.size(); ++i) Put(col + int(i), row, text[i], attributes);
}

void Canvas::Fill(const Rect& rect, char ch, uint8_t attributes) {
    for (int row = rect.top; row < rect.bottom(); ++row)
        for (int col = rect.left; col < rect.right(); ++col) Put(col, row, ch, attributes);
}

void Canvas::Frame(const Rect& rect, uint8_t attributes) {
    if (rect.width < 2 || rect.height < 2) return;
    for (int col = rect.left + 1; col < rect.right() - 1; ++col) {
        Put(col, rect.top, '-', attributes);
        Put(col, rect.bottom() - 1, '-', attributes);
    }
    for (int row = rect.top + 1; row < rect.bottom() - 1; ++row) {
        Put(rect.left, row, '|', attributes);
        Put(rect.right() - 1, row, '|', attributes);
    }
    Put(rect.left, rect.top, '+', attributes);
    Put(rect.right() - 1, rect.top, '+', attributes);
    Put(rect.left, rect.bottom() - 1, '+', attributes);
    Put(rect.right() - 1, rect.bottom() - 1, '+', attributes);
}

std::string Canvas::Lines() const {
    std::string lines;
    for (int row = 0; row < rows_; ++row) {
        std::string line;
        for (int col = 0; col < cols_; ++col) line += At(col, row).ch;
        // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(' ') + 1);
        // Blank rows keep their separator, so 24 rows always give 23 newlines.
        if (row > 0) lines += '\n';
        lines += line;
    }
    return lines;
}

}  // namespace dialogs
