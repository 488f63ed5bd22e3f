// The screen as cells: what every dialog draws into, and what the terminal
// shows or a script reads back. One picture for both, so that a scripted
// test sees exactly what a person would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dialogs {

enum Attribute : uint8_t {
    kPlain = 0,
    kReverse = 1,
    kBold = 2,
    kUnderline = 4,
};

struct Cell {
    char ch = ' ';
    uint8_t attributes = kPlain;
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
};

class Canvas {
  public:
    Canvas(int cols, int rows) : cols_(cols), rows_(rows), cells_(size_t(cols) * rows) {}
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    // Drawing outside the canvas is cut off silently.
    void Put(int col, int row, char ch, uint8_t attributes = kPlain);
    void Text(int col, int row, const std::string& text, uint8_t attributes = kPlain);
    void Fill(const Rect& rect, char ch, uint8_t attributes = kPlain);
    // A frame of '+', '-' and '|' around the rectangle's edge.
    void Frame(const Rect& rect, uint8_t attributes = kPlain);
    const Cell& At(int col, int row) const { return cells_[size_t(row) * cols_ + col]; }
    // One line per row, trailing blanks cut, joined by '\n'.
    std::string Lines() const;

  private:
    int cols_;
    int rows_;
    std::vector<Cell> cells_;
};

}  // namespace dialogs
