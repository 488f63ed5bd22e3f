// F1 while the wizard runs under QPIConfigure: the help contents, owned by
// the host's window. Both hooks swallow the F1 they answer and pass every
// other event through; neither calls the next hook.
#include "wizard.h"

namespace wizard {

HWND g_help_owner = nullptr;

namespace {

// Bit 31 of the key flags: set while the key is being released.
constexpr LPARAM kKeyReleased = static_cast<LPARAM>(0x80000000u);

LRESULT OpenContents() {
    OpenHelp(g_help_owner, HELP_FINDER, 0);
    return 1;
}

}  // namespace

LRESULT CALLBACK KeyboardHelpHook(int /*code*/, WPARAM wparam, LPARAM lparam) {
    if (wparam == VK_F1 && (lparam & kKeyReleased) == 0) return OpenContents();
    return 0;
}

LRESULT CALLBACK MessageFilterHelpHook(int code, WPARAM /*wparam*/, LPARAM lparam) {
    if (code != MSGF_DIALOGBOX && code != MSGF_MENU) return 0;
    const MSG* message = reinterpret_cast<const MSG*>(lparam);
    if (message != nullptr && message->message == WM_KEYDOWN && message->wParam == VK_F1)
        return OpenContents();
    return 0;
}

}  // namespace wizard
