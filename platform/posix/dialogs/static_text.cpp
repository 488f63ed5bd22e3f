// Labels: one row, or several when the template gives the room, with their
// words wrapped inside the rectangle and each line aligned as the style says.
#include "text_layout.h"
#include "window.h"

namespace dialogs {

namespace {

int Alignment(const Control& label) {
    switch (label.style & 0x3u) {
        case SS_CENTER:
            return 1;
        case SS_RIGHT:
            return 2;
        default:
            return 0;
    }
}

// The text shown: '&' marks a mnemonic unless the style says otherwise.
std::string Shown(const Control& label, int* mnemonic = nullptr) {
    if (label.style & SS_NOPREFIX) {
        if (mnemonic) *mnemonic = -1;
        return label.text;
    }
    return StripMnemonic(label.text, mnemonic);
}

bool TakesFocus(const Control&) {
    return false;
}

// Two template text lines (8 units each) or more.
bool MultiRow(const Control& label) {
    return label.cy >= 16;
}

bool Fits(const Control& label, int width, int height) {
    std::string shown = Shown(label);
    if (!MultiRow(label)) return int(shown.size()) <= width;
    auto lines = WrapWords(shown, width);
    if (int(lines.size()) > height) return false;
    // A word longer than the width would be cut in two.
    size_t word = 0;
    for (char ch : shown) {
        word = (ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t') ? 0 : word + 1;
        if (int(word) > width) return false;
    }
    return true;
}

void Draw(const Control& label, Canvas& canvas, const Rect& cells, const DrawState&) {
    int mnemonic = -1;
    std::string shown = Shown(label, &mnemonic);
    if (!MultiRow(label)) {
        std::string line = Align(shown, cells.width, Alignment(label));
        canvas.Text(cells.left, cells.top, line);
        int offset = int(line.find_first_not_of(' '));
        if (mnemonic >= 0 && offset >= 0 && offset + mnemonic < cells.width)
            canvas.Put(cells.left + offset + mnemonic, cells.top, shown[mnemonic], kUnderline);
        return;
    }
    auto lines = WrapWords(shown, cells.width);
    for (int row = 0; row < cells.height && row < int(lines.size()); ++row)
        canvas.Text(cells.left, cells.top + row, Align(lines[row], cells.width, Alignment(label)));
}

KeyClass Class(const Control&) {
    return KeyClass::Dialog;
}

}  // namespace

bool NoCursor(const Control&, const Rect&, int&, int&) {
    return false;
}

ActResult IgnoreKeys(Control&, Action, char) {
    return ActResult::Ignored;
}

void NothingOnTextSet(Control&) {}

void ShowInAllCells(Control& control, const Rect& cells) {
    control.visible_width = cells.width;
    control.visible_rows = cells.height;
}

const ControlOps kStaticOps = {
    .kind = "static",
    .initial_state = std::monostate{},
    .takes_focus = TakesFocus,
    .multi_row = MultiRow,
    .fits = Fits,
    .draw = Draw,
    .cursor = NoCursor,
    .key_class = Class,
    .act = IgnoreKeys,
    .text_set = NothingOnTextSet,
    .placed = ShowInAllCells,
};

}  // namespace dialogs
