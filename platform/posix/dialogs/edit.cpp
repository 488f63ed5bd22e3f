// Edit controls. A single-line field shows its text on its row, filled with
// '_', in reverse when it has the focus; a masked field
// shows one '*' per character; a field without horizontal scrolling takes
// only as many characters as its cells hold. A multi-line edit (read-only
// here: the explanation box, the help viewer) wraps its words inside its
// border and scrolls by lines and pages, with a scroll bar when its style
// has one.
#include <algorithm>

#include "text_layout.h"
#include "window.h"

namespace dialogs {

namespace {

// Win32's default limit of a single-line edit's text.
constexpr size_t kTextLimit = 30000;

bool Multi(const Control& edit) {
    return (edit.style & ES_MULTILINE) != 0;
}

bool Bordered(const Control& edit) {
    return (edit.style & WS_BORDER) != 0 || (edit.ex_style & WS_EX_CLIENTEDGE) != 0;
}

size_t SelectionStart(const Control& edit) {
    return std::min(edit.anchor, edit.caret);
}

size_t SelectionEnd(const Control& edit) {
    return std::max(edit.anchor, edit.caret);
}

// The text area of a multi-line edit within its cells.
// The scroll bar takes the right edge's column, with a blank column between
// it and the text so that a last letter never runs into its arrows.
Rect TextArea(const Control& edit, const Rect& cells) {
    Rect area = cells;
    if (Bordered(edit))
        area = Rect{cells.left + 1, cells.top + 1, cells.width - 2, cells.height - 2};
    if (edit.style & WS_VSCROLL) area.width -= Bordered(edit) ? 1 : 2;
    area.width = std::max(area.width, 1);
    area.height = std::max(area.height, 1);
    return area;
}

std::vector<std::string> Lines(const Control& edit) {
    return WrapWords(edit.text, std::max(edit.visible_width, 1));
}

int LastFirstLine(const Control& edit) {
    return std::max(0, int(Lines(edit).size()) - std::max(edit.visible_rows, 1));
}

// The first character shown: the caret stays inside the field's cells, and
// the field scrolls no further than that needs, so that a text that fits
// shows from its first character. Before the layout has given the field its
// width nothing is scrolled: a selection made then (the initial focus
// selects the whole text) must not scroll as if the field were one cell
// wide.
size_t FirstColumn(const Control& edit) {
    if (edit.visible_width <= 0) return 0;
    size_t width = size_t(edit.visible_width);
    size_t first = edit.first_column;
    if ((edit.style & ES_AUTOHSCROLL) == 0 && edit.text.size() <= width) return 0;
    if (edit.caret < first) first = edit.caret;
    if (edit.caret >= first + width) first = edit.caret - width + 1;
    // The caret's cell after the last character is the only blank shown.
    size_t last_first = edit.text.size() + 1 > width ? edit.text.size() + 1 - width : 0;
    return std::min(first, last_first);
}

bool TakesFocus(const Control&) {
    return true;
}

bool MultiRow(const Control& edit) {
    return Multi(edit);
}

bool Fits(const Control& edit, int width, int height) {
    if (!Multi(edit)) return width >= 1;
    return width >= 4 && height >= 3;
}

void DrawLine(const Control& edit, Canvas& canvas, const Rect& cells, const DrawState& state) {
    std::string shown = (edit.style & ES_PASSWORD) ? std::string(edit.text.size(), '*') : edit.text;
    size_t first = FirstColumn(edit);
    for (int i = 0; i < cells.width; ++i) {
        size_t at = first + size_t(i);
        char ch = at < shown.size() ? shown[at] : '_';
        uint8_t attributes = kPlain;
        if (state.focused) {
            bool selected = at >= SelectionStart(edit) && at < SelectionEnd(edit);
            attributes = selected ? kUnderline : kReverse;
        }
        canvas.Put(cells.left + i, cells.top, ch, attributes);
    }
}

void DrawBox(const Control& edit, Canvas& canvas, const Rect& cells, const DrawState& state) {
    canvas.Fill(cells, ' ');
    if (Bordered(edit)) canvas.Frame(cells, state.focused ? kReverse : kPlain);
    Rect area = TextArea(edit, cells);
    auto lines = Lines(edit);
    // A selection shows as reverse text, as Win32 highlights it; the whole
    // text is marked when any of it is selected.
    uint8_t attributes =
        state.focused && SelectionStart(edit) != SelectionEnd(edit) ? kReverse : kPlain;
    for (int row = 0; row < area.height; ++row) {
        size_t line = size_t(edit.first_line + row);
        if (line < lines.size()) canvas.Text(area.left, area.top + row, lines[line], attributes);
    }
    if ((edit.style & WS_VSCROLL) == 0 || area.height < 2) return;
    int bar = cells.right() - 1;
    canvas.Put(bar, area.top, '^');
    canvas.Put(bar, area.bottom() - 1, 'v');
    int track = area.height - 2;
    int last = LastFirstLine(edit);
    for (int row = 0; row < track; ++row) canvas.Put(bar, area.top + 1 + row, '|');
    if (track > 0 && last > 0)
        canvas.Put(bar, area.top + 1 + (edit.first_line * (track - 1) + last / 2) / last, '#');
}

void Draw(const Control& edit, Canvas& canvas, const Rect& cells, const DrawState& state) {
    if (Multi(edit))
        DrawBox(edit, canvas, cells, state);
    else
        DrawLine(edit, canvas, cells, state);
}

bool Cursor(const Control& edit, const Rect& cells, int& col, int& row) {
    if (Multi(edit)) return false;
    int offset = int(edit.caret - FirstColumn(edit));
    col = cells.left + std::min(offset, cells.width - 1);
    row = cells.top;
    return true;
}

KeyClass Class(const Control& edit) {
    return Multi(edit) ? KeyClass::TextBox : KeyClass::LineEdit;
}

void Replace(Control& edit, const std::string& text, size_t caret) {
    edit.text = text;
    edit.caret = edit.anchor = caret;
    edit.first_column = FirstColumn(edit);
}

ActResult ActLine(Control& edit, Action action, char ch) {
    const bool read_only = (edit.style & ES_READONLY) != 0;
    const size_t start = SelectionStart(edit);
    const size_t end = SelectionEnd(edit);
    std::string without = edit.text.substr(0, start) + edit.text.substr(end);
    switch (action) {
        case Action::InsertChar: {
            if (read_only) return ActResult::Used;
            size_t room = (edit.style & ES_AUTOHSCROLL) ? kTextLimit
                                                        : size_t(std::max(edit.visible_width, 0));
            if (without.size() + 1 > room) return ActResult::Used;  // full: the key is refused
            Replace(edit, without.substr(0, start) + ch + without.substr(start), start + 1);
            return ActResult::Changed;
        }
        case Action::DeleteBack:
        case Action::DeleteForward: {
            if (read_only) return ActResult::Used;
            if (start != end) {
                Replace(edit, without, start);
                return ActResult::Changed;
            }
            size_t at = action == Action::DeleteBack ? edit.caret - (edit.caret > 0) : edit.caret;
            if ((action == Action::DeleteBack && edit.caret == 0) || at >= edit.text.size())
                return ActResult::Used;
            Replace(edit, edit.text.substr(0, at) + edit.text.substr(at + 1), at);
            return ActResult::Changed;
        }
        case Action::CaretLeft:
            edit.caret = edit.anchor = edit.caret > 0 ? edit.caret - 1 : 0;
            break;
        case Action::CaretRight:
            edit.caret = edit.anchor = std::min(edit.caret + 1, edit.text.size());
            break;
        case Action::CaretHome:
            edit.caret = edit.anchor = 0;
            break;
        case Action::CaretEnd:
            edit.caret = edit.anchor = edit.text.size();
            break;
        default:
            return ActResult::Ignored;
    }
    edit.first_column = FirstColumn(edit);
    return ActResult::Used;
}

ActResult ActBox(Control& edit, Action action) {
    int page = std::max(edit.visible_rows - 1, 1);
    switch (action) {
        case Action::LineUp:
            edit.first_line -= 1;
            break;
        case Action::LineDown:
            edit.first_line += 1;
            break;
        case Action::PageUp:
            edit.first_line -= page;
            break;
        case Action::PageDown:
            edit.first_line += page;
            break;
        case Action::Top:
            edit.first_line = 0;
            break;
        case Action::Bottom:
            edit.first_line = LastFirstLine(edit);
            break;
        default:
            return ActResult::Ignored;
    }
    edit.first_line = std::clamp(edit.first_line, 0, LastFirstLine(edit));
    return ActResult::Used;
}

ActResult Act(Control& edit, Action action, char ch) {
    return Multi(edit) ? ActBox(edit, action) : ActLine(edit, action, ch);
}

void TextSet(Control& edit) {
    if (!Multi(edit) && edit.text.size() > kTextLimit) edit.text.resize(kTextLimit);
    edit.caret = edit.anchor = 0;
    edit.first_column = 0;
    edit.first_line = 0;
}

void Placed(Control& edit, const Rect& cells) {
    if (Multi(edit)) {
        Rect area = TextArea(edit, cells);
        edit.visible_width = area.width;
        edit.visible_rows = area.height;
        edit.first_line = std::clamp(edit.first_line, 0, LastFirstLine(edit));
    } else {
        edit.visible_width = cells.width;
        edit.visible_rows = 1;
        edit.first_column = FirstColumn(edit);
    }
}

}  // namespace

const ControlOps kEditOps = {"edit", TakesFocus, MultiRow, Fits,    Draw,
                             Cursor, Class,      Act,      TextSet, Placed};

bool IsEdit(const Control& control) {
    return control.ops == &kEditOps;
}

void EditSetSelection(Control& edit, intptr_t start, intptr_t end) {
    size_t length = edit.text.size();
    if (start == -1) {
        // Win32: no selection, the caret where it was.
        edit.anchor = edit.caret;
        return;
    }
    size_t from = start < 0 ? length : std::min(size_t(start), length);
    size_t to = end < 0 ? length : std::min(size_t(end), length);
    edit.anchor = from;
    edit.caret = to;
    edit.first_column = FirstColumn(edit);
}

LRESULT EditGetSelection(const Control& edit, DWORD* start, DWORD* end) {
    DWORD from = DWORD(SelectionStart(edit));
    DWORD to = DWORD(SelectionEnd(edit));
    if (start) *start = from;
    if (end) *end = to;
    return LRESULT(MAKEWPARAM(from > 0xffff ? 0xffff : from, to > 0xffff ? 0xffff : to));
}

}  // namespace dialogs
