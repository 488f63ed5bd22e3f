// Drawing: the stack of dialogs from the outermost, each a frame with its
// caption bar and its controls, or the notice that the terminal is too small.
#include "manager.h"
#include "terminal.h"
#include "text_layout.h"
#include "texts.h"

namespace dialogs {

namespace {

void DrawDialog(Canvas& canvas, Dialog& dialog, bool active) {
    const Rect& frame = dialog.frame;
    canvas.Fill(frame, ' ');
    canvas.Frame(frame);
    // The caption bar is the frame's top edge: the caption, then the
    // context-help and close boxes.
    std::string boxes;
    if ((dialog.style & DS_CONTEXTHELP) || (dialog.ex_style & WS_EX_CONTEXTHELP)) boxes += "[?]";
    if (dialog.style & WS_SYSMENU) boxes += "[X]";
    std::string bar(size_t(frame.width), '-');
    bar.front() = bar.back() = '+';
    int room = frame.width - 3 - int(boxes.size());
    if (!dialog.caption.empty() && room > 2) {
        std::string title = " " + dialog.caption + " ";
        if (int(title.size()) > room) title = title.substr(0, size_t(room - 3)) + "...";
        bar.replace(1, title.size(), title);
    }
    if (frame.width - 1 - int(boxes.size()) > 0)
        bar.replace(size_t(frame.width - 1) - boxes.size(), boxes.size(), boxes);
    canvas.Text(frame.left, frame.top, bar, active ? kReverse : kPlain);
    Control* current_default = active ? CurrentDefault(dialog) : nullptr;
    for (auto& control : dialog.controls) {
        Rect cells = control->cells;
        cells.left += ClientLeft(dialog);
        cells.top += ClientTop(dialog);
        DrawState state;
        state.focused = active && dialog.focus == control.get();
        state.is_default = control.get() == current_default;
        control->ops->draw(*control, canvas, cells, state);
    }
}

void LayOutAll() {
    int cols = 0;
    int rows = 0;
    ScreenCells(cols, rows);
    for (Dialog* dialog : M().stack) LayOut(*dialog, cols, rows);
}

}  // namespace

void ScreenCells(int& cols, int& rows) {
    if (M().session_open && !M().scripted)
        TerminalSize(cols, rows);
    else
        ScriptScreenSize(cols, rows);
}

bool AllFit() {
    for (Dialog* dialog : M().stack)
        if (!dialog->fits) return false;
    return true;
}

// The whole screen: the dialogs from the outermost, or the notice when one
// of them does not fit. Sets the cursor's place (col < 0: hidden).
Canvas Render(int& cursor_col, int& cursor_row) {
    LayOutAll();
    int cols = 0;
    int rows = 0;
    ScreenCells(cols, rows);
    Canvas canvas(cols, rows);
    cursor_col = cursor_row = -1;
    if (M().stack.empty()) return canvas;
    if (!AllFit()) {
        Dialog* wanting = nullptr;
        for (Dialog* dialog : M().stack)
            if (!dialog->fits) wanting = dialog;
        auto lines =
            WrapWords(Format(texts::kTooSmall, wanting->need_cols, wanting->need_rows, cols, rows),
                      cols > 4 ? cols - 2 : cols);
        int top = rows > int(lines.size()) ? (rows - int(lines.size())) / 2 : 0;
        for (size_t i = 0; i < lines.size(); ++i)
            canvas.Text(0, top + int(i), Align(lines[i], cols, 1), kBold);
        return canvas;
    }
    for (Dialog* dialog : M().stack) DrawDialog(canvas, *dialog, dialog == Innermost());
    Dialog* dialog = Innermost();
    if (Control* focus = dialog->focus) {
        Rect cells = focus->cells;
        cells.left += ClientLeft(*dialog);
        cells.top += ClientTop(*dialog);
        if (!focus->ops->cursor(*focus, cells, cursor_col, cursor_row))
            cursor_col = cursor_row = -1;
    }
    return canvas;
}

void Refresh() {
    if (M().scripted) {
        LayOutAll();
        return;
    }
    int col = 0;
    int row = 0;
    Canvas canvas = Render(col, row);
    ShowOnTerminal(canvas, col, row);
}

void ScreenSize(int& cols, int& rows) {
    ScreenCells(cols, rows);
}

}  // namespace dialogs
