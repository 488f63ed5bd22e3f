// Push buttons: "[ Text ]" across their cells, the text centred; the
// focused one "[>Text<]" in reverse, the one Enter presses in bold.
#include "text_layout.h"
#include "window.h"

namespace dialogs {

namespace {

bool TakesFocus(const Control&) {
    return true;
}

bool MultiRow(const Control&) {
    return false;
}

bool Fits(const Control& button, int width, int) {
    // The 4 counts both brackets and the two cells for the focus marks, so "OK" needs a width of
    // 6.
    return int(StripMnemonic(button.text).size()) + 4 <= width;
}

void Draw(const Control& button, Canvas& canvas, const Rect& cells, const DrawState& state) {
    int mnemonic = -1;
    std::string shown = StripMnemonic(button.text, &mnemonic);
    int inner = cells.width - 4;
    if (inner < 0) inner = 0;
    std::string middle = Align(shown, inner, 1);
    // Leading blanks that centring added: "OK" in 6 inner cells starts at 2. Text that is empty or
    // all blanks gives -1, which rules out the underline below.
    int offset = int(middle.find_first_not_of(' '));
    std::string face =
        std::string("[") + (state.focused ? '>' : ' ') + middle + (state.focused ? '<' : ' ') + "]";
    // Focus wins over default: a focused default button is drawn in reverse, without bold.
    uint8_t attributes = state.focused ? kReverse : state.is_default ? kBold : kPlain;
    // The face is at least 4 characters even when the button is narrower, so it is cut to the
    // button's cells.
    canvas.Text(cells.left, cells.top, face.substr(0, cells.width), attributes);
    // The 2 skips the bracket and the focus mark.
    if (mnemonic >= 0 && offset >= 0 && mnemonic < inner)
        canvas.Put(cells.left + 2 + offset + mnemonic, cells.top, shown[mnemonic],
                   attributes | kUnderline);
}

KeyClass Class(const Control&) {
    return KeyClass::Button;
}

}  // namespace

const ControlOps kButtonOps = {
    .kind = "button",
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
