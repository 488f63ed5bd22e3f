// Whether a dialog can run now, in the words a failing dialog would use.
#include <algorithm>
#include <cstring>
#include <string>

#include "input.h"
#include "posix_dialog_terminal.h"
#include "terminal.h"

WINPLAT_API BOOL PlatformDialogsAvailable(char* reason, int size) {
    std::string error;
    // The script is read here as the first dialog would read it, so that an
    // unreadable one is named now rather than at that dialog.
    bool available = dialogs::ScriptActive(error);
    if (!available && error.empty()) available = dialogs::TerminalUsable(error);
    if (!available && reason != nullptr && size > 0) {
        size_t length = std::min(error.size(), size_t(size - 1));
        std::memcpy(reason, error.data(), length);
        reason[length] = '\0';
    }
    return available ? TRUE : FALSE;
}
