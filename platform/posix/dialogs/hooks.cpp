// Thread hooks: WH_KEYBOARD and WH_MSGFILTER of the calling thread, called
// by the dialog loop for every key. Win32 calls the newest hook of a kind
// first; the next one runs only when a hook passes the event on with
// CallNextHookEx, and a non-zero result swallows the event.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "hooks.h"

namespace dialogs {

namespace {

struct Hook {
    int kind;
    HOOKPROC procedure;
    DWORD thread;
};

std::mutex& HooksLock() {
    static std::mutex lock;
    return lock;
}

// Newest last.
std::vector<Hook*>& Hooks() {
    static auto* hooks = new std::vector<Hook*>;
    return *hooks;
}

// Unhooked hooks are kept, never freed, so that a stale handle is never an
// address reused by a new hook.
std::vector<Hook*>& Retired() {
    static auto* retired = new std::vector<Hook*>;
    return *retired;
}

// The hooks running on this thread, innermost last: CallNextHookEx goes on
// from the running one, since Win32 ignores its handle argument.
thread_local std::vector<Hook*> running;

LRESULT Invoke(Hook* hook, int code, WPARAM wparam, LPARAM lparam) {
    running.push_back(hook);
    LRESULT result = hook->procedure(code, wparam, lparam);
    running.pop_back();
    return result;
}

// The hook after `after` (null: the first) of the same kind and thread.
Hook* NextHook(int kind, DWORD thread, const Hook* after) {
    std::lock_guard guard(HooksLock());
    auto& hooks = Hooks();
    auto at = hooks.rbegin();
    if (after) {
        at = std::find(hooks.rbegin(), hooks.rend(), after);
        if (at == hooks.rend()) return nullptr;
        ++at;
    }
    for (; at != hooks.rend(); ++at)
        if ((*at)->kind == kind && (*at)->thread == thread) return *at;
    return nullptr;
}

LRESULT CallChain(int kind, int code, WPARAM wparam, LPARAM lparam) {
    Hook* first = NextHook(kind, GetCurrentThreadId(), nullptr);
    return first ? Invoke(first, code, wparam, lparam) : 0;
}

}  // namespace

bool CallKeyboardHooks(UINT virtual_key, LPARAM key_flags) {
    return CallChain(WH_KEYBOARD, HC_ACTION, virtual_key, key_flags) != 0;
}

bool CallMessageFilterHooks(int code, MSG& message) {
    return CallChain(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(&message)) != 0;
}

}  // namespace dialogs

WINPLAT_API DWORD WINAPI GetCurrentThreadId(void) {
    return DWORD(syscall(SYS_gettid));
}

WINPLAT_API HHOOK WINAPI SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE module,
                                           DWORD thread_id) {
    if (kind != WH_KEYBOARD && kind != WH_MSGFILTER) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (procedure == nullptr) {
        SetLastError(ERROR_INVALID_FILTER_PROC);
        return nullptr;
    }
    // Only the calling thread's own hooks; a system-wide hook needs a module
    // that other processes load, which this platform does not do.
    if (thread_id == 0) {
        SetLastError(ERROR_HOOK_NEEDS_HMOD);
        return nullptr;
    }
    if (thread_id != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    (void)module;
    std::lock_guard guard(dialogs::HooksLock());
    auto* hook = new dialogs::Hook{kind, procedure, thread_id};
    dialogs::Hooks().push_back(hook);
    return hook;
}

WINPLAT_API BOOL WINAPI UnhookWindowsHookEx(HHOOK handle) {
    std::lock_guard guard(dialogs::HooksLock());
    auto& hooks = dialogs::Hooks();
    auto at = std::find(hooks.begin(), hooks.end(), static_cast<dialogs::Hook*>(handle));
    if (handle == nullptr || at == hooks.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    hooks.erase(at);
    dialogs::Retired().push_back(static_cast<dialogs::Hook*>(handle));
    return TRUE;
}

WINPLAT_API LRESULT WINAPI CallNextHookEx(HHOOK handle, int code, WPARAM wparam, LPARAM lparam) {
    dialogs::Hook* current = nullptr;
    if (!dialogs::running.empty()) {
        current = dialogs::running.back();
    } else {
        std::lock_guard guard(dialogs::HooksLock());
        auto& hooks = dialogs::Hooks();
        auto at = std::find(hooks.begin(), hooks.end(), static_cast<dialogs::Hook*>(handle));
        if (at != hooks.end()) current = *at;
    }
    if (current == nullptr) return 0;
    dialogs::Hook* next = dialogs::NextHook(current->kind, current->thread, current);
    return next ? dialogs::Invoke(next, code, wparam, lparam) : 0;
}
