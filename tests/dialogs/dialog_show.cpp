// Shows one dialog of a module on the terminal, for the terminal tests:
//   dialog_show MODULE TEMPLATE [CAPTION]   a template; every button ends it
//   dialog_show --f1-help FILE MODULE TEMPLATE   the same, with the wizard's two
//                                           F1 hooks opening FILE's contents
//   dialog_show --explanation TEXT MODULE TEMPLATE   the same, with TEXT in the
//                                           explanation box (101), as the
//                                           wizard sets the host's text
//   dialog_show --message TEXT              an error message box
//   dialog_show --help FILE [TOPIC]         the help viewer (contents without a topic)
// The exit status is the dialog's result (255 for -1). Nothing is written to
// standard output but the terminal's own picture.
#include <cstdlib>
#include <cstring>
#include <string>

#include "winapi.h"

namespace {

const char* caption = "Sample SSL (v1.10 [Not for Export])";
const char* help_file = nullptr;
const char* explanation = nullptr;

// As the wizard's hooks: F1 pressed opens the help contents and is swallowed.
LRESULT CALLBACK KeyboardHelp(int, WPARAM key, LPARAM flags) {
    if (key != VK_F1 || (DWORD(flags) & 0x80000000u) != 0) return 0;
    WinHelpA(nullptr, help_file, HELP_FINDER, 0);
    return 1;
}

LRESULT CALLBACK FilterHelp(int code, WPARAM, LPARAM message) {
    const MSG* msg = reinterpret_cast<const MSG*>(message);
    if ((code != MSGF_DIALOGBOX && code != MSGF_MENU) || msg->message != WM_KEYDOWN ||
        msg->wParam != VK_F1)
        return 0;
    WinHelpA(nullptr, help_file, HELP_FINDER, 0);
    return 1;
}

INT_PTR CALLBACK ShowProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowTextA(dialog, caption);
            if (explanation) SetDlgItemTextA(dialog, 101, explanation);
            return 0;
        case WM_COMMAND:
            // As the wizard does: the explanation box is never shown selected.
            if (LOWORD(wparam) == 101 && HIWORD(wparam) == EN_SETFOCUS)
                SendDlgItemMessageA(dialog, 101, EM_SETSEL, WPARAM(-1), -1);
            else if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) < 100)
                EndDialog(dialog, LOWORD(wparam));
            else if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) >= 103 && LOWORD(wparam) <= 105)
                EndDialog(dialog, LOWORD(wparam));
            return 0;
        default:
            return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--message") == 0)
        return MessageBoxA(nullptr, argv[2], "Sample SSL", MB_OK | MB_ICONERROR) & 0xff;
    if (argc >= 3 && std::strcmp(argv[1], "--help") == 0) {
        if (argc >= 4)
            return WinHelpA(nullptr, argv[2], HELP_CONTEXT, std::strtoul(argv[3], nullptr, 10));
        return WinHelpA(nullptr, argv[2], HELP_FINDER, 0);
    }
    if (argc >= 5 && std::strcmp(argv[1], "--f1-help") == 0) {
        help_file = argv[2];
        SetWindowsHookExA(WH_KEYBOARD, KeyboardHelp, nullptr, GetCurrentThreadId());
        SetWindowsHookExA(WH_MSGFILTER, FilterHelp, nullptr, GetCurrentThreadId());
        argv += 2;
        argc -= 2;
    }
    if (argc >= 5 && std::strcmp(argv[1], "--explanation") == 0) {
        explanation = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) return 64;
    if (argc >= 4) caption = argv[3];
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) return 65;
    INT_PTR result = DialogBoxParamA(module, argv[2], nullptr, ShowProcedure, 0);
    FreeLibrary(module);
    return int(result & 0xff);
}
