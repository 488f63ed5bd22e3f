/*
 * Writes selected key events to g_hook_events as text, from a keyboard hook and from a message
 * filter hook. Both only watch: they add to the list under g_mutex and pass every call on to the
 * next hook.
 */
#include "key_hooks.h"

#include <mutex>
#include <string>

#include "known_dialogs.h"

namespace driver {

namespace {

bool Recorded(WPARAM vk) {
    return vk == VK_F1 || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE;
}

}  // namespace

LRESULT CALLBACK KeyboardHook(int code, WPARAM wparam, LPARAM lparam) {
    if (code >= 0 && Recorded(wparam)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Bit 31 of lparam is set when the key is being released. Pressing Tab gives
        // "keyboard:9:down".
        g_hook_events.push_back("keyboard:" + std::to_string(wparam) +
                                ((lparam & 0x80000000) ? ":up" : ":down"));
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK MessageFilterHook(int code, WPARAM wparam, LPARAM lparam) {
    const MSG* message = reinterpret_cast<const MSG*>(lparam);
    // A negative code must be passed on without being looked at. Here the key comes last, as in
    // "msgfilter:0:down:9".
    if (code >= 0 && message && (message->message == WM_KEYDOWN || message->message == WM_KEYUP) &&
        Recorded(message->wParam)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_hook_events.push_back("msgfilter:" + std::to_string(code) +
                                (message->message == WM_KEYDOWN ? ":down:" : ":up:") +
                                std::to_string(message->wParam));
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace driver
