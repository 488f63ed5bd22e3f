#include "windows_seen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "known_dialogs.h"

namespace driver {

std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    text.resize(GetWindowTextA(window, text.data(), length + 1));
    return text;
}

namespace {

BOOL CALLBACK CollectBox(HWND window, LPARAM list) {
    if (ClassOf(window) == "#32770" && IsWindowVisible(window)) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    return TRUE;
}

BOOL CALLBACK CollectForeign(HWND window, LPARAM list) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() && IsWindowVisible(window)) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    return TRUE;
}

// A window's text as its own process answers WM_GETTEXT: GetWindowTextA
// gives only the stored caption of another process's window, never the
// text of a control that keeps its own (a rich edit's).
std::string ForeignTextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return TextOf(window);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 2000, &copied))
        return TextOf(window);
    text.resize(std::min<size_t>(copied, length));
    return text;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

}  // namespace

// Visible top-level windows of other processes, with their texts and those
// of all their descendants.
std::vector<ForeignWindow> ForeignWindows() {
    std::vector<HWND> windows;
    EnumWindows(CollectForeign, reinterpret_cast<LPARAM>(&windows));
    std::vector<ForeignWindow> found;
    for (HWND window : windows) {
        ForeignWindow entry{window, TextOf(window)};
        std::vector<HWND> children;
        EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
        for (HWND child : children) entry.texts += "\n" + ForeignTextOf(child);
        found.push_back(entry);
    }
    return found;
}

// Answers every window of other processes (Cancel, No, OK, whichever it
// has, or a close request) until none is left.
void CloseForeignWindows() {
    for (int round = 0; round < 20; ++round) {
        std::vector<ForeignWindow> windows = ForeignWindows();
        if (windows.empty()) return;
        for (const ForeignWindow& window : windows) {
            HWND target = window.window;
            if (ClassOf(target) == "#32770") {
                for (int id : {IDCANCEL, IDNO, IDOK}) {
                    if (GetDlgItem(target, id)) {
                        PostMessageA(target, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
                        break;
                    }
                }
            } else {
                PostMessageA(target, WM_CLOSE, 0, 0);
            }
        }
        // Until the windows on the screen change: one answered has gone, or
        // it opened another (the viewer's question), which the next round
        // answers.
        auto handles = [](const std::vector<ForeignWindow>& list) {
            std::vector<HWND> found;
            for (const ForeignWindow& window : list) found.push_back(window.window);
            std::sort(found.begin(), found.end());
            return found;
        };
        const std::vector<HWND> answered = handles(windows);
        WaitFor([&] { return handles(ForeignWindows()) != answered; }, 3000);
    }
}

// The open dialogs, outermost first. Windows of the UI thread's own dialog
// class that the driver does not know by name are message boxes; each opens
// on top of everything that was open before it.
std::vector<StackEntry> Stack() {
    std::vector<HWND> boxes;
    EnumThreadWindows(g_ui_thread, CollectBox, reinterpret_cast<LPARAM>(&boxes));
    std::vector<StackEntry> stack;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const KnownDialog& dialog : g_dialogs) {
        if (IsWindow(dialog.window)) stack.push_back({dialog.window, dialog.name});
    }
    for (HWND box : boxes) {
        if (!FindKnown(box)) stack.push_back({box, "MessageBox"});
    }
    return stack;
}

HWND Innermost() {
    std::vector<StackEntry> stack = Stack();
    return stack.empty() ? nullptr : stack.back().window;
}

namespace {

HWND FocusWindow() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(g_ui_thread, &info)) return nullptr;
    return info.hwndFocus;
}

}  // namespace

// The id of the focused control of `dialog` as text, "none" or "other".
std::string FocusName(HWND dialog) {
    HWND focus = FocusWindow();
    if (!focus) return "none";
    if (focus == dialog) return "dialog";
    if (GetParent(focus) == dialog) return std::to_string(GetDlgCtrlID(focus));
    char text[64];
    std::snprintf(text, sizeof text, "other(%s)", ClassOf(focus).c_str());
    return text;
}

namespace {

// A message-only window of the UI thread that answers whether input or
// posted messages still wait in the thread's queue. A sent message is taken
// in between two queued ones, so the answer comes while the thread is
// between messages.
constexpr UINT kQueueQuery = WM_APP + 5;
HWND g_queue_window = nullptr;

LRESULT CALLBACK QueueWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kQueueQuery) return HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE)) != 0;
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

void MakeQueueWindow() {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = QueueWindowProcedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "DialogDriverQueue";
    RegisterClassA(&window_class);
    g_queue_window = CreateWindowA("DialogDriverQueue", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
}

// Lets the UI thread take in what was sent before looking again: the
// input sent so far (a typed text is many keys) and what it posted in turn.
// However long that takes on a loaded machine; a thread that stops taking
// messages (inside a call that waits) ends the wait.
void Settle() {
    for (int i = 0; i < 1000; ++i) {
        DWORD_PTR waiting = 0;
        if (!SendMessageTimeoutA(g_queue_window, kQueueQuery, 0, 0, SMTO_NORMAL, 2000, &waiting) ||
            !waiting)
            return;
        Sleep(10);
    }
}

std::string StackText() {
    std::string text;
    for (const StackEntry& entry : Stack()) text += (text.empty() ? "" : " ") + entry.name;
    return text.empty() ? "(none)" : text;
}

HWND ControlOf(HWND dialog, const std::string& id_text, std::string* error) {
    HWND control = dialog ? GetDlgItem(dialog, std::atoi(id_text.c_str())) : nullptr;
    if (!control) *error = "no control " + id_text + " in the innermost window";
    return control;
}

}  // namespace driver
