// The thread hooks, as the dialog loop calls them.
#pragma once

#include "posix_winuser.h"

namespace dialogs {

// Calls the current thread's WH_KEYBOARD chain (newest first, onward only
// through CallNextHookEx); true when it swallowed the key.
bool CallKeyboardHooks(UINT virtual_key, LPARAM key_flags);
// The same for WH_MSGFILTER with the loop's code (MSGF_DIALOGBOX).
bool CallMessageFilterHooks(int code, MSG& message);

}  // namespace dialogs
