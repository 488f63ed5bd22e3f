// Message boxes: a dialog of their own, centred over the owner, with the
// text wrapped to a comfortable width, the error icon when asked for and an
// OK button. Like Win32's, its loop is a dialog loop, so the thread's hooks
// see its keys.
#include <algorithm>

#include "text_layout.h"
#include "texts.h"
#include "window.h"

namespace dialogs {

namespace {

constexpr WORD kTextId = 0xFFFF;  // Win32's id of a message box's text
constexpr WORD kIconId = 20;

INT_PTR CALLBACK MessageBoxProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    // Escape in a box with only OK gives IDOK, as on Win32.
    if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL))
        EndDialog(dialog, IDOK);
    return 0;
}

// Built in dialog units at 4 x 8 to a cell, so that the layout shows it as
// drawn here and shrinks it only when the screen is small.
void AddControl(Dialog& dialog, WORD id, const char* class_name, DWORD style, int col, int row,
                int cols, int rows, const std::string& text) {
    DialogControlTemplate item{};
    item.id = id;
    item.class_name = class_name;
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = short(col * 4);
    item.y = short(row * 8);
    item.cx = short(cols * 4);
    item.cy = short(rows * 8);
    item.text = text.c_str();
    dialog.controls.push_back(MakeControl(dialog, item));
}

}  // namespace

}  // namespace dialogs

WINPLAT_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    using namespace dialogs;
    // Only the OK box: the buttons are the low four bits of the type.
    if ((type & 0xFu) != MB_OK) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int screen_cols = 0;
    int screen_rows = 0;
    ScreenSize(screen_cols, screen_rows);
    const bool icon = (type & 0xF0u) == MB_ICONERROR;
    const int icon_cols = icon ? 4 : 0;
    const int wrap = std::max(20, std::min(60, screen_cols - 8 - icon_cols));
    std::string body = text ? text : "";
    auto lines = WrapWords(body, wrap);
    int text_cols = 1;
    for (const auto& line : lines) text_cols = std::max(text_cols, int(line.size()));
    const int text_rows = int(lines.size());

    auto dialog = std::make_unique<Dialog>();
    dialog->kind = DialogKind::MessageBox;
    dialog->name = "MessageBox";
    dialog->caption = caption ? caption : texts::kDefaultCaption;
    dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    dialog->procedure = MessageBoxProcedure;
    dialog->owner = DialogFromHandle(owner);
    dialog->owner_handle = owner;
    dialog->details = Format("type 0x%X", type);
    const int button_cols = 10;
    int cols =
        std::max({2 + icon_cols + text_cols + 2, button_cols + 4, int(dialog->caption.size()) + 8});
    int rows = text_rows + 4;
    dialog->cx = short(cols * 4);
    dialog->cy = short(rows * 8);
    if (icon) AddControl(*dialog, kIconId, "STATIC", SS_LEFT, 2, 1, 3, 1, texts::kErrorIcon);
    // Wrapped again at the widest line, the text breaks where it did here.
    AddControl(*dialog, kTextId, "STATIC", SS_LEFT | SS_NOPREFIX, 2 + icon_cols, 1, text_cols,
               text_rows, body);
    AddControl(*dialog, IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, (cols - button_cols) / 2,
               text_rows + 2, button_cols, 1, texts::kOk);
    INT_PTR result = RunDialog(std::move(dialog), 0, "MessageBoxA");
    return result < 0 ? 0 : int(result);
}
