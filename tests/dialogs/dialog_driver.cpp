// dialog_driver: runs real Win32 dialogs and acts on them as a user would,
// from a small script. The dialogs run on the main thread; the script runs on
// a second thread and sends real input (SendInput: it passes through the
// thread's WH_KEYBOARD and WH_MSGFILTER hooks like a key press), reads the
// dialog stack, the focus and the control texts, and asks the runner on the
// other end of standard output for screenshots.
//
//   dialog_driver [options] SCRIPT
//     --module PATH      the module (default: seclayer.dll beside the driver)
//     --template NAME    run this template of the module, loaded as a data
//                        file, with the driver's own dialog procedure
//     --call ENTRY       load the module normally and call QPIConfigure (with
//                        a host window of the driver's as owner) or
//                        InstallCertificate (with 0)
//     --foreground       the driver's procedure makes its dialog the active
//                        and the foreground window at initialisation
//     --owner            --template: give the dialog a host window as owner
//     --through-hostbase --template: load the module normally (its start-up
//                        runs) and run its templates through hostbase's
//                        QPDialogBoxParam with the module's instance handle,
//                        as the wizard does
//     --deselect         the driver's procedure answers EN_SETFOCUS of an
//                        edit control with EM_SETSEL(-1, -1)
//     --hooks            install WH_KEYBOARD and WH_MSGFILTER hooks on the
//                        dialogs' thread that record key events (see hooks)
//
// Every dialog that the module runs through hostbase's DialogBoxParamA is
// known by its template name: the driver routes hostbase's import of that
// call through itself.
//
// Script: the language of the POSIX dialogs' scripted input
// (platform/include/posix_dialog_script.h), one step per line; blank lines
// and lines starting with # are skipped, verbs and key names are read
// whatever their case. Every "expect" waits until its condition holds,
// giving up after 30 seconds (a Wine process, such as the help viewer, is
// slow to start on a loaded machine); "commands" and "hooks" take what was
// seen since the last look. The steps the POSIX dialogs know:
//   key NAME [COUNT]        press and release a key COUNT times: the POSIX
//                           names (Tab, S-Tab, Enter, Escape, Space, F1 ...
//                           F12, Left, Right, Up, Down, Home, End, PgUp,
//                           PgDn, Backspace, Delete) or a letter or digit,
//                           with S- / C- / A- before it for Shift, Control
//                           and Alt (A-F4, S-End)
//   type TEXT               type TEXT as key strokes wherever the focus is
//   set ID TEXT             edit ID gets the focus as Tab brings it (its
//                           text selected) and TEXT replaces it key by key
//   click ID                post WM_COMMAND(ID, BN_CLICKED), as a button would
//   close                   post WM_CLOSE to the innermost window
//   dump                    print the innermost window's controls
//   expect dialog NAME      the innermost window is dialog NAME
//                           (MessageBox: a message box; none: no dialog)
//   expect focus ID         the control with the keyboard focus (0: none)
//   expect text ID TEXT     a control's text (the rest of the line; \n for
//                           a line break; nothing for an empty text)
//   expect caption TEXT     the innermost window's caption
//   expect depth N          N dialogs are open (message boxes count)
//   expect owner NAME       the dialog that owns the innermost window (none:
//                           no owner; other: a window that is not a dialog)
//   expect screen TEXT      a window on the screen, of this process or
//                           another (the help viewer, its messages), shows
//                           TEXT in its caption or one of its controls
// Steps for what only real Win32 windows have:
//   expect open NAME...     the open dialogs, outermost first (MessageBox
//                           for a message box)
//   expect menu [open|none] the dialogs' thread is (not) in a menu's loop
//   expect commands [ID...] the WM_COMMANDs the dialogs received since the
//                           last look (or the start), in order: the id, or
//                           id/code for a notification other than
//                           BN_CLICKED (101/256: EN_SETFOCUS of 101);
//                           EN_CHANGE and EN_UPDATE are left out; ID+ (or
//                           id/code+) stands for one or more in a row
//   expect hooks [EVENT...] the events the --hooks hooks saw since the last
//                           look: keyboard:VK:down|up (WH_KEYBOARD) and
//                           msgfilter:CODE:down|up:VK (WH_MSGFILTER, CODE 0
//                           for MSGF_DIALOGBOX, 2 for MSGF_MENU); only
//                           F1, TAB, RETURN and ESCAPE are recorded
//   expect selection ID START END  an edit control's selection (EM_GETSEL)
//   expect full ID          an edit control's text is as wide as fits its
//                           formatting rectangle: one more of its last
//                           character would not fit
//   mouse ID                a real left click on the middle of control ID
//   set-text ID TEXT        set a control's text (ID "caption": the window's
//                           caption) as a dialog procedure would
//   close-windows           answer every window of other processes (Cancel,
//                           No, OK or close, whichever it has), so that a
//                           WinHelpA waiting for the viewer returns
//   clear                   forget the commands and hook events seen so far
//   log                     print the open dialogs, the focus and the
//                           commands since the last look, checking nothing
//   screenshot NAME [screen] NAME.png of the innermost window, or of the
//                           whole screen (the runner writes it and answers on
//                           standard input)
//   end RESULT              --template: end the innermost dialog
//   open NAME               --template: the innermost dialog runs template
//                           NAME modally, owned by itself
//   msgbox TEXT             --template: the innermost dialog shows an error
//                           message box with TEXT (MB_OK); its result shows
//                           in commands as msgbox:RESULT
//   winhelp FILE COMMAND DATA --template: the innermost dialog calls WinHelpA
//                           (COMMAND: finder or context); its result shows
//                           in commands as winhelp:RESULT
// The driver prints one line per step and "FAIL line N: ..." at the first
// step that fails; it then closes every dialog and exits with 1.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits until the condition holds, looking every 100 ms for at most
// `milliseconds`; whether it held.
template <typename Condition>
bool WaitFor(Condition condition, int milliseconds = 30000) {
    for (int waited = 0; waited < milliseconds; waited += 100) {
        if (condition()) return true;
        Sleep(100);
    }
    return condition();
}

// --- the dialogs the driver knows by name

struct KnownDialog {
    HWND window;
    std::string name;
    DLGPROC procedure;
};

std::mutex g_mutex;
std::vector<KnownDialog> g_dialogs;  // creation order
// WM_COMMANDs received and not yet checked: "id", or "id/code" for a
// notification other than BN_CLICKED (EN_SETFOCUS is 256, EN_KILLFOCUS 512).
std::vector<std::string> g_commands;
std::string g_pending_name;  // the template being created on the main thread
DLGPROC g_pending_procedure = nullptr;
DWORD g_ui_thread = 0;
std::atomic<bool> g_failed{false};
bool g_foreground = false;
bool g_deselect = false;
std::vector<std::string> g_hook_events;  // guarded by g_mutex

using DialogBoxParamAFn = INT_PTR(WINAPI*)(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM);
DialogBoxParamAFn g_real_dialog_box = DialogBoxParamA;

const KnownDialog* FindKnown(HWND window) {
    for (const KnownDialog& dialog : g_dialogs) {
        if (dialog.window == window) return &dialog;
    }
    return nullptr;
}

// Every message of a named dialog passes here on its way to its procedure.
INT_PTR CALLBACK RoutingProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    DLGPROC procedure = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const KnownDialog* known = FindKnown(window);
        if (!known) {
            g_dialogs.push_back({window, g_pending_name, g_pending_procedure});
            known = &g_dialogs.back();
        }
        procedure = known->procedure;
        // EN_CHANGE and EN_UPDATE, which every edit sends for every change,
        // would drown what a script checks.
        if (message == WM_COMMAND && HIWORD(wparam) != EN_CHANGE && HIWORD(wparam) != EN_UPDATE) {
            g_commands.push_back(HIWORD(wparam) == 0 ? std::to_string(LOWORD(wparam))
                                                     : std::to_string(LOWORD(wparam)) + "/" +
                                                           std::to_string(HIWORD(wparam)));
        }
    }
    INT_PTR result = procedure ? procedure(window, message, wparam, lparam) : 0;
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_dialogs.erase(std::remove_if(g_dialogs.begin(), g_dialogs.end(),
                                       [&](const KnownDialog& d) { return d.window == window; }),
                        g_dialogs.end());
    }
    return result;
}

INT_PTR WINAPI NamedDialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure,
                              LPARAM param) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_pending_name = IS_INTRESOURCE(name)
                             ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                             : std::string(name);
        g_pending_procedure = procedure;
    }
    return g_real_dialog_box(instance, name, owner, RoutingProcedure, param);
}

// Points `module`'s import of user32's DialogBoxParamA at NamedDialogBox.
bool RouteDialogImport(HMODULE module) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return false;
    auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    FARPROC target = GetProcAddress(GetModuleHandleA("user32.dll"), "DialogBoxParamA");
    bool routed = false;
    for (; import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<char*>(base + import->Name), "user32.dll") != 0) continue;
        auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; thunk->u1.Function != 0; ++thunk) {
            if (reinterpret_cast<FARPROC>(thunk->u1.Function) != target) continue;
            DWORD old_protection = 0;
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE,
                           &old_protection);
            thunk->u1.Function = reinterpret_cast<uintptr_t>(&NamedDialogBox);
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, old_protection,
                           &old_protection);
            routed = true;
        }
    }
    return routed;
}

// --- the driver's own procedure for --template: returns 0 for every
// message, as the wizard's do; ends its dialog on the script's request.
constexpr UINT kEndRequest = WM_APP + 1;
constexpr UINT kOpenRequest = WM_APP + 2;     // lparam: new std::string, the template
constexpr UINT kMessageRequest = WM_APP + 3;  // lparam: new std::string, the text
constexpr UINT kHelpRequest = WM_APP + 4;     // wparam: command, lparam: new std::string
uintptr_t g_help_data = 0;
HMODULE g_template_module = nullptr;
using HostDialogBox = INT_PTR(WINAPI*)(HINSTANCE, const char*, HWND, DLGPROC, LPARAM);
HostDialogBox g_host_dialog_box = nullptr;  // hostbase's QPDialogBoxParam

INT_PTR CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Runs a template of the module with the driver's procedure.
INT_PTR OpenTemplate(const char* name, HWND owner) {
    if (g_host_dialog_box)
        return g_host_dialog_box(g_template_module, name, owner, PlainProcedure, 0);
    return NamedDialogBox(g_template_module, name, owner, PlainProcedure, 0);
}

INT_PTR CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG && g_foreground) {
        SetActiveWindow(window);
        SetForegroundWindow(window);
    }
    if (message == WM_COMMAND && HIWORD(wparam) == EN_SETFOCUS && g_deselect) {
        SendDlgItemMessageA(window, LOWORD(wparam), EM_SETSEL, static_cast<WPARAM>(-1), -1);
    }
    if (message == kEndRequest) EndDialog(window, static_cast<INT_PTR>(wparam));
    if (message == kOpenRequest) {
        // Modal on top of this one, owned by it, as the wizard's pages are.
        std::string* name = reinterpret_cast<std::string*>(lparam);
        std::string copy = *name;
        delete name;
        OpenTemplate(copy.c_str(), window);
    }
    if (message == kMessageRequest) {
        std::string* text = reinterpret_cast<std::string*>(lparam);
        std::string copy = *text;
        delete text;
        int result =
            MessageBoxA(window, copy.c_str(), "Message", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        std::lock_guard<std::mutex> lock(g_mutex);
        g_commands.push_back("msgbox:" + std::to_string(result));
    }
    if (message == kHelpRequest) {
        std::string* file = reinterpret_cast<std::string*>(lparam);
        BOOL result = WinHelpA(window, file->c_str(), static_cast<UINT>(wparam), g_help_data);
        delete file;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_commands.push_back("winhelp:" + std::to_string(result));
    }
    return 0;
}

// --- hooks that record what the thread's key hooks are shown

bool Recorded(WPARAM vk) {
    return vk == VK_F1 || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE;
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM wparam, LPARAM lparam) {
    if (code >= 0 && Recorded(wparam)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_hook_events.push_back("keyboard:" + std::to_string(wparam) +
                                ((lparam & 0x80000000) ? ":up" : ":down"));
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK MessageFilterHook(int code, WPARAM wparam, LPARAM lparam) {
    const MSG* message = reinterpret_cast<const MSG*>(lparam);
    if (code >= 0 && message && (message->message == WM_KEYDOWN || message->message == WM_KEYUP) &&
        Recorded(message->wParam)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_hook_events.push_back("msgfilter:" + std::to_string(code) +
                                (message->message == WM_KEYDOWN ? ":down:" : ":up:") +
                                std::to_string(message->wParam));
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// --- what the script thread sees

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

BOOL CALLBACK CollectBox(HWND window, LPARAM list) {
    if (ClassOf(window) == "#32770" && IsWindowVisible(window)) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    return TRUE;
}

struct ForeignWindow {
    HWND window;
    std::string texts;  // caption and control texts, one per line
};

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

struct StackEntry {
    HWND window;
    std::string name;  // "MessageBox" for a dialog the driver did not create by name
};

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

HWND FocusWindow() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(g_ui_thread, &info)) return nullptr;
    return info.hwndFocus;
}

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

// --- input

struct KeyName {
    const char* name;
    WORD vk;
};
// The POSIX dialogs' key names (case does not matter there either).
const KeyName kKeys[] = {
    {"Tab", VK_TAB},        {"Enter", VK_RETURN},  {"Escape", VK_ESCAPE}, {"Space", VK_SPACE},
    {"Up", VK_UP},          {"Down", VK_DOWN},     {"Left", VK_LEFT},     {"Right", VK_RIGHT},
    {"Home", VK_HOME},      {"End", VK_END},       {"PgUp", VK_PRIOR},    {"PgDn", VK_NEXT},
    {"Backspace", VK_BACK}, {"Delete", VK_DELETE}, {"F1", VK_F1},         {"F2", VK_F2},
    {"F3", VK_F3},          {"F4", VK_F4},         {"F5", VK_F5},         {"F6", VK_F6},
    {"F7", VK_F7},          {"F8", VK_F8},         {"F9", VK_F9},         {"F10", VK_F10},
    {"F11", VK_F11},        {"F12", VK_F12}};

bool Is(const std::string& word, const char* name) {
    return _stricmp(word.c_str(), name) == 0;
}

void SendKey(WORD vk, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    switch (vk) {
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_DELETE:
            input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
            break;
        default:
            break;
    }
    SendInput(1, &input, sizeof input);
}

void PressWithModifiers(WORD vk, bool shift, bool control, bool alt) {
    if (shift) SendKey(VK_SHIFT, false);
    if (control) SendKey(VK_CONTROL, false);
    if (alt) SendKey(VK_MENU, false);
    SendKey(vk, false);
    SendKey(vk, true);
    if (alt) SendKey(VK_MENU, true);
    if (control) SendKey(VK_CONTROL, true);
    if (shift) SendKey(VK_SHIFT, true);
}

bool PressKey(const std::string& key_name, std::string* error) {
    std::string rest = key_name;
    bool shift = false, control = false, alt = false;
    // S- (as in S-Tab), C- and A- hold Shift, Control and Alt.
    for (;;) {
        if (rest.size() > 2 && rest[1] == '-' && (rest[0] == 'S' || rest[0] == 's')) {
            shift = true;
        } else if (rest.size() > 2 && rest[1] == '-' && (rest[0] == 'C' || rest[0] == 'c')) {
            control = true;
        } else if (rest.size() > 2 && rest[1] == '-' && (rest[0] == 'A' || rest[0] == 'a')) {
            alt = true;
        } else {
            break;
        }
        rest = rest.substr(2);
    }
    WORD vk = 0;
    for (const KeyName& key : kKeys) {
        if (Is(rest, key.name)) vk = key.vk;
    }
    if (!vk && rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
        vk = static_cast<WORD>(std::toupper(static_cast<unsigned char>(rest[0])));
    }
    if (!vk) {
        *error = "unknown key " + key_name;
        return false;
    }
    PressWithModifiers(vk, shift, control, alt);
    return true;
}

bool TypeText(const std::string& text, std::string* error) {
    for (char c : text) {
        SHORT scan = VkKeyScanA(c);
        if (scan == -1) {
            *error = std::string("no key types '") + c + "'";
            return false;
        }
        PressWithModifiers(LOBYTE(scan), HIBYTE(scan) & 1, HIBYTE(scan) & 2, HIBYTE(scan) & 4);
    }
    return true;
}

void Click(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    int x = (rect.left + rect.right) / 2;
    int y = (rect.top + rect.bottom) / 2;
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) input.type = INPUT_MOUSE;
    inputs[0].mi.dx = x * 65536 / GetSystemMetrics(SM_CXSCREEN);
    inputs[0].mi.dy = y * 65536 / GetSystemMetrics(SM_CYSCREEN);
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, inputs, sizeof(INPUT));
}

// --- the script

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The rest of a line after `count` words and one blank, with \n unescaped.
std::string RestAfter(const std::string& line, int count) {
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = line.find_first_not_of(' ', at);
        at = line.find(' ', at);
        if (at == std::string::npos) return "";
    }
    std::string rest = line.substr(at + 1);
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(rest[i]);
        }
    }
    return out;
}

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
    }
    return out + "\"";
}

std::string StackText() {
    std::string text;
    for (const StackEntry& entry : Stack()) text += (text.empty() ? "" : " ") + entry.name;
    return text.empty() ? "(none)" : text;
}

// Whether the commands seen match the wanted ones, where "X+" stands for
// one or more X in a row.
bool CommandsMatch(const std::vector<std::string>& want, const std::vector<std::string>& seen) {
    size_t at = 0;
    for (const std::string& item : want) {
        bool repeated = item.size() > 1 && item.back() == '+';
        std::string id = repeated ? item.substr(0, item.size() - 1) : item;
        if (at >= seen.size() || seen[at] != id) return false;
        ++at;
        while (repeated && at < seen.size() && seen[at] == id) ++at;
    }
    return at == seen.size();
}

HWND ControlOf(HWND dialog, const std::string& id_text, std::string* error) {
    HWND control = dialog ? GetDlgItem(dialog, std::atoi(id_text.c_str())) : nullptr;
    if (!control) *error = "no control " + id_text + " in the innermost window";
    return control;
}

void Dump(HWND dialog) {
    RECT frame;
    GetWindowRect(dialog, &frame);
    std::printf(
        "  window %s style 0x%08lX ex 0x%08lX at (%ld, %ld) %ld x %ld caption %s focus %s\n",
        ClassOf(dialog).c_str(), static_cast<unsigned long>(GetWindowLongA(dialog, GWL_STYLE)),
        static_cast<unsigned long>(GetWindowLongA(dialog, GWL_EXSTYLE)), frame.left, frame.top,
        frame.right - frame.left, frame.bottom - frame.top, Quote(TextOf(dialog)).c_str(),
        FocusName(dialog).c_str());
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        std::printf("  %d %s style 0x%08lX at (%ld, %ld) %ld x %ld %s\n", GetDlgCtrlID(child),
                    ClassOf(child).c_str(),
                    static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)), rect.left,
                    rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    Quote(TextOf(child)).c_str());
    }
}

// --- the steps: one table of verbs, and one of what "expect" looks at

// A script line taken apart: its words, and the line itself for the verbs
// whose last argument is the rest of the line.
struct Line {
    std::string text;
    std::vector<std::string> words;
    HWND dialog;  // the innermost window as the step began (null: none)
};

using StepFn = bool (*)(const Line&, std::string*);

// Waits for `holds` (bounded); on failure `error` says what was seen.
template <typename Holds, typename Seen>
bool ExpectWithin(Holds holds, Seen seen, const std::string& want, std::string* error) {
    if (WaitFor(holds)) return true;
    *error = "wanted " + want + ", found " + seen();
    return false;
}

bool ExpectDialog(const Line& line, std::string* error) {
    if (line.words.size() != 3) return false;
    const std::string& name = line.words[2];
    auto innermost = [] {
        std::vector<StackEntry> stack = Stack();
        return stack.empty() ? std::string("none") : stack.back().name;
    };
    bool ok = ExpectWithin(
        [&] {
            std::vector<StackEntry> stack = Stack();
            if (name == "none") return stack.empty();
            return !stack.empty() && stack.back().name == name &&
                   IsWindowVisible(stack.back().window);
        },
        innermost, name, error);
    if (ok && name == "MessageBox") {
        std::printf("  message box %s: %s\n", Quote(TextOf(Innermost())).c_str(),
                    Quote(TextOf(GetDlgItem(Innermost(), 0xFFFF))).c_str());
    }
    Settle();
    return ok;
}

// The focused control's id of the innermost window; 0 for none (or the
// window itself), as the POSIX dialogs say it.
std::string FocusId() {
    std::string focus = FocusName(Innermost());
    return focus == "none" || focus == "dialog" ? "0" : focus;
}

bool ExpectFocus(const Line& line, std::string* error) {
    if (line.words.size() != 3) return false;
    return ExpectWithin([&] { return FocusId() == line.words[2]; }, FocusId, line.words[2], error);
}

bool ExpectText(const Line& line, std::string* error) {
    if (line.words.size() < 3) return false;
    std::string want = RestAfter(line.text, 3);
    auto seen = [&] {
        HWND control = GetDlgItem(Innermost(), std::atoi(line.words[2].c_str()));
        return control ? Quote(TextOf(control)) : "no control " + line.words[2];
    };
    return ExpectWithin([&] { return seen() == Quote(want); }, seen, Quote(want), error);
}

bool ExpectCaption(const Line& line, std::string* error) {
    std::string want = RestAfter(line.text, 2);
    auto seen = [] { return Quote(TextOf(Innermost())); };
    return ExpectWithin([&] { return seen() == Quote(want); }, seen, Quote(want), error);
}

bool ExpectDepth(const Line& line, std::string* error) {
    if (line.words.size() != 3) return false;
    auto seen = [] { return std::to_string(Stack().size()); };
    return ExpectWithin([&] { return seen() == line.words[2]; }, seen, line.words[2], error);
}

// The innermost window's owner: a dialog's name, "none" or "other" (a
// window that is not one of the dialogs, such as the host's).
std::string OwnerName() {
    HWND owner = GetWindow(Innermost(), GW_OWNER);
    if (!owner) return "none";
    std::lock_guard<std::mutex> lock(g_mutex);
    const KnownDialog* known = FindKnown(owner);
    return known ? known->name : "other";
}

bool ExpectOwner(const Line& line, std::string* error) {
    if (line.words.size() != 3) return false;
    return ExpectWithin([&] { return OwnerName() == line.words[2]; }, OwnerName, line.words[2],
                        error);
}

// Some window on the screen, of this process or another (the help viewer),
// shows TEXT in its caption or in one of its controls.
bool ExpectScreen(const Line& line, std::string* error) {
    std::string want = RestAfter(line.text, 2);
    std::string seen;
    auto shows = [&] {
        std::vector<ForeignWindow> windows = ForeignWindows();
        for (const StackEntry& entry : Stack()) {
            ForeignWindow own{entry.window, TextOf(entry.window)};
            for (HWND child = GetWindow(entry.window, GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT))
                own.texts += "\n" + TextOf(child);
            windows.push_back(own);
        }
        for (const ForeignWindow& window : windows) {
            if (window.texts.find(want) != std::string::npos) {
                seen = window.texts;
                return true;
            }
        }
        return false;
    };
    if (!ExpectWithin(
            shows, [] { return std::string("no window showing it"); }, Quote(want), error))
        return false;
    std::printf("  shown by %s\n", Quote(seen).c_str());
    return true;
}

bool ExpectOpen(const Line& line, std::string* error) {
    std::string want;
    for (size_t i = 2; i < line.words.size(); ++i) want += (i > 2 ? " " : "") + line.words[i];
    if (want.empty()) want = "(none)";
    return ExpectWithin([&] { return StackText() == want; }, StackText, want, error);
}

// Whether the dialogs' thread is in a menu's loop (the system menu).
std::string MenuState() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(g_ui_thread, &info);
    return (info.flags & GUI_INMENUMODE) ? "open" : "none";
}

bool ExpectMenu(const Line& line, std::string* error) {
    std::string want = line.words.size() == 3 ? line.words[2] : "open";
    return ExpectWithin([&] { return MenuState() == want; }, MenuState, want, error);
}

bool ExpectCommands(const Line& line, std::string* error) {
    std::vector<std::string> got;
    std::string seen;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        got.swap(g_commands);
    }
    for (const std::string& id : got) seen += (seen.empty() ? "" : " ") + id;
    if (!CommandsMatch(std::vector<std::string>(line.words.begin() + 2, line.words.end()), got)) {
        *error = "commands were: " + (seen.empty() ? std::string("(none)") : seen);
        return false;
    }
    return true;
}

bool ExpectHooks(const Line& line, std::string* error) {
    std::string want, seen;
    for (size_t i = 2; i < line.words.size(); ++i) want += (i > 2 ? " " : "") + line.words[i];
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string& event : g_hook_events) seen += (seen.empty() ? "" : " ") + event;
        g_hook_events.clear();
    }
    if (seen != want) {
        *error = "hooks saw: " + (seen.empty() ? std::string("(none)") : seen);
        return false;
    }
    return true;
}

bool ExpectSelection(const Line& line, std::string* error) {
    if (line.words.size() != 5) return false;
    HWND control = ControlOf(line.dialog, line.words[2], error);
    if (!control) return false;
    DWORD start = 0, end = 0;
    SendMessageA(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    std::string seen = std::to_string(start) + " " + std::to_string(end);
    if (seen != line.words[3] + " " + line.words[4]) {
        *error = "selection is " + seen;
        return false;
    }
    return true;
}

bool ExpectFull(const Line& line, std::string* error) {
    if (line.words.size() != 3) return false;
    HWND control = ControlOf(line.dialog, line.words[2], error);
    if (!control) return false;
    std::string text = TextOf(control);
    RECT format = {};
    SendMessageA(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE size = {}, more = {};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    std::string longer = text + (text.empty() ? std::string() : text.substr(text.size() - 1));
    GetTextExtentPoint32A(dc, longer.c_str(), static_cast<int>(longer.size()), &more);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    long room = format.right - format.left;
    if (text.empty() || size.cx > room || more.cx <= room) {
        *error = "text " + Quote(text) + " is " + std::to_string(size.cx) +
                 " wide, one more character " + std::to_string(more.cx) + ", the field " +
                 std::to_string(room);
        return false;
    }
    std::printf("  %zu characters, %ld of %ld wide\n", text.size(), size.cx, room);
    return true;
}

struct Expectation {
    const char* what;
    bool needs_dialog;
    StepFn check;
};

// What "expect" looks at. The first seven are the POSIX dialogs' own; the
// rest read what only real Win32 windows have. Each waits (bounded) for
// its condition, except those that take what was seen since the last look.
constexpr Expectation kExpectations[] = {
    {.what = "dialog", .needs_dialog = false, .check = ExpectDialog},
    {.what = "focus", .needs_dialog = true, .check = ExpectFocus},
    {.what = "text", .needs_dialog = true, .check = ExpectText},
    {.what = "caption", .needs_dialog = true, .check = ExpectCaption},
    {.what = "depth", .needs_dialog = false, .check = ExpectDepth},
    {.what = "owner", .needs_dialog = true, .check = ExpectOwner},
    {.what = "screen", .needs_dialog = false, .check = ExpectScreen},
    {.what = "open", .needs_dialog = false, .check = ExpectOpen},
    {.what = "menu", .needs_dialog = false, .check = ExpectMenu},
    {.what = "commands", .needs_dialog = false, .check = ExpectCommands},
    {.what = "hooks", .needs_dialog = false, .check = ExpectHooks},
    {.what = "selection", .needs_dialog = true, .check = ExpectSelection},
    {.what = "full", .needs_dialog = true, .check = ExpectFull},
};

bool Expect(const Line& line, std::string* error) {
    if (line.words.size() < 2) return false;
    for (const Expectation& expectation : kExpectations) {
        if (!Is(line.words[1], expectation.what)) continue;
        if (expectation.needs_dialog && !line.dialog) {
            *error = "no dialog is open";
            return false;
        }
        return expectation.check(line, error);
    }
    return false;
}

bool KeyStep(const Line& line, std::string* error) {
    if (line.words.size() < 2 || line.words.size() > 3) return false;
    int count = line.words.size() == 3 ? std::atoi(line.words[2].c_str()) : 1;
    if (count < 1) return false;
    for (int i = 0; i < count; ++i) {
        if (!PressKey(line.words[1], error)) return false;
        Settle();
    }
    return true;
}

bool TypeStep(const Line& line, std::string* error) {
    bool ok = TypeText(RestAfter(line.text, 1), error);
    Settle();
    return ok;
}

// The edit gets the focus as Tab brings it (its whole text selected), and
// the new text replaces the old key by key.
bool SetStep(const Line& line, std::string* error) {
    if (line.words.size() < 2) return false;
    HWND control = ControlOf(line.dialog, line.words[1], error);
    if (!control) return false;
    SendMessageA(line.dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    Settle();
    if (FocusName(line.dialog) != line.words[1]) {
        *error = "control " + line.words[1] + " does not take the focus";
        return false;
    }
    SendMessageA(control, EM_SETSEL, 0, -1);
    std::string text = RestAfter(line.text, 2);
    bool ok = text.empty() ? (TextOf(control).empty() || PressKey("Backspace", error))
                           : TypeText(text, error);
    Settle();
    return ok;
}

bool ClickStep(const Line& line, std::string* error) {
    if (line.words.size() != 2) return false;
    HWND control = ControlOf(line.dialog, line.words[1], error);
    if (!control) return false;
    PostMessageA(line.dialog, WM_COMMAND, MAKEWPARAM(std::atoi(line.words[1].c_str()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
    Settle();
    return true;
}

bool CloseStep(const Line& line, std::string*) {
    PostMessageA(line.dialog, WM_CLOSE, 0, 0);
    Settle();
    return true;
}

bool DumpStep(const Line& line, std::string*) {
    Dump(line.dialog);
    return true;
}

bool MouseStep(const Line& line, std::string* error) {
    if (line.words.size() != 2) return false;
    HWND control = ControlOf(line.dialog, line.words[1], error);
    if (!control) return false;
    Click(control);
    Settle();
    return true;
}

bool SetTextStep(const Line& line, std::string* error) {
    if (line.words.size() < 2) return false;
    HWND control =
        line.words[1] == "caption" ? line.dialog : ControlOf(line.dialog, line.words[1], error);
    if (!control) return false;
    std::string text = RestAfter(line.text, 2);
    // A line break in an edit control is CR LF.
    std::string converted;
    for (char c : text) {
        if (c == '\n' && ClassOf(control) == "Edit")
            converted += "\r\n";
        else
            converted.push_back(c);
    }
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(converted.c_str()));
    Settle();
    return true;
}

bool ClearStep(const Line&, std::string*) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_commands.clear();
    g_hook_events.clear();
    return true;
}

bool LogStep(const Line& line, std::string*) {
    std::string seen;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string& id : g_commands) seen += (seen.empty() ? "" : " ") + id;
        g_commands.clear();
        std::string events;
        for (const std::string& event : g_hook_events) events += " " + event;
        g_hook_events.clear();
        if (!events.empty()) seen += "; hooks" + events;
    }
    std::printf("  open %s; focus %s; commands %s\n", StackText().c_str(),
                FocusName(line.dialog).c_str(), seen.empty() ? "(none)" : seen.c_str());
    return true;
}

bool CloseWindowsStep(const Line&, std::string*) {
    CloseForeignWindows();
    Settle();
    return true;
}

bool OpenStep(const Line& line, std::string*) {
    if (line.words.size() != 2) return false;
    PostMessageA(line.dialog, kOpenRequest, 0,
                 reinterpret_cast<LPARAM>(new std::string(line.words[1])));
    Settle();
    return true;
}

bool MessageBoxStep(const Line& line, std::string*) {
    PostMessageA(line.dialog, kMessageRequest, 0,
                 reinterpret_cast<LPARAM>(new std::string(RestAfter(line.text, 1))));
    Settle();
    return true;
}

bool WinHelpStep(const Line& line, std::string*) {
    if (line.words.size() != 4) return false;
    UINT command = line.words[2] == "finder" ? HELP_FINDER : HELP_CONTEXT;
    g_help_data = static_cast<uintptr_t>(std::strtoul(line.words[3].c_str(), nullptr, 10));
    PostMessageA(line.dialog, kHelpRequest, command,
                 reinterpret_cast<LPARAM>(new std::string(line.words[1])));
    Settle();
    return true;
}

bool EndStep(const Line& line, std::string*) {
    if (line.words.size() != 2) return false;
    PostMessageA(line.dialog, kEndRequest, std::atoi(line.words[1].c_str()), 0);
    Settle();
    return true;
}

bool ScreenshotStep(const Line& line, std::string* error) {
    const std::vector<std::string>& words = line.words;
    if (words.size() != 2 && !(words.size() == 3 && words[2] == "screen")) return false;
    RECT rect;
    GetWindowRect(line.dialog, &rect);
    if (words.size() == 3)
        rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // The runner captures the screen, crops it and answers one line.
    std::printf("SCREENSHOT %s %ld %ld %ld %ld\n", words[1].c_str(), rect.left, rect.top,
                rect.right - rect.left, rect.bottom - rect.top);
    std::fflush(stdout);
    char answer[256] = "";
    if (!std::fgets(answer, sizeof answer, stdin) || std::strncmp(answer, "ok", 2) != 0) {
        *error = "no screenshot: " + std::string(answer);
        return false;
    }
    return true;
}

struct Verb {
    const char* name;
    bool needs_dialog;
    StepFn run;
};

// The verbs: the POSIX dialogs' own (expect, key, type, set, click, close,
// dump), then those that act on what only real Win32 windows have.
constexpr Verb kVerbs[] = {
    {.name = "expect", .needs_dialog = false, .run = Expect},
    {.name = "key", .needs_dialog = true, .run = KeyStep},
    {.name = "type", .needs_dialog = true, .run = TypeStep},
    {.name = "set", .needs_dialog = true, .run = SetStep},
    {.name = "click", .needs_dialog = true, .run = ClickStep},
    {.name = "close", .needs_dialog = true, .run = CloseStep},
    {.name = "dump", .needs_dialog = true, .run = DumpStep},
    {.name = "mouse", .needs_dialog = true, .run = MouseStep},
    {.name = "set-text", .needs_dialog = true, .run = SetTextStep},
    {.name = "clear", .needs_dialog = false, .run = ClearStep},
    {.name = "log", .needs_dialog = false, .run = LogStep},
    {.name = "close-windows", .needs_dialog = false, .run = CloseWindowsStep},
    {.name = "open", .needs_dialog = true, .run = OpenStep},
    {.name = "msgbox", .needs_dialog = true, .run = MessageBoxStep},
    {.name = "winhelp", .needs_dialog = true, .run = WinHelpStep},
    {.name = "end", .needs_dialog = true, .run = EndStep},
    {.name = "screenshot", .needs_dialog = true, .run = ScreenshotStep},
};

// Runs one step; false with `error` set when it fails.
bool Step(const std::string& text, std::string* error) {
    Line line{text, Words(text), Innermost()};
    for (const Verb& verb : kVerbs) {
        if (!Is(line.words[0], verb.name)) continue;
        if (verb.needs_dialog && !line.dialog) {
            *error = "no dialog is open";
            return false;
        }
        if (verb.run(line, error)) return true;
        if (error->empty()) *error = "cannot read the step";
        return false;
    }
    *error = "cannot read the step";
    return false;
}

// Closes whatever is still open so that the main thread can return.
void CloseEverything() {
    // A help viewer left open would keep its caller waiting.
    CloseForeignWindows();
    for (int round = 0; round < 50; ++round) {
        std::vector<StackEntry> stack = Stack();
        if (stack.empty()) return;
        HWND window = stack.back().window;
        if (stack.back().name == "MessageBox") {
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        } else {
            PostMessageA(window, kEndRequest, 0, 0);
            PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        }
        WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); }, 5000);
    }
}

void RunScript(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size() && !g_failed; ++i) {
        std::string line = lines[i];
        // Blanks at the end are text (set 102 followed by blanks types them).
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        std::string error;
        if (!Step(line, &error)) {
            std::printf("FAIL line %zu: %s: %s\n", i + 1, line.c_str(), error.c_str());
            HWND dialog = Innermost();
            if (dialog) Dump(dialog);
            std::fflush(stdout);
            g_failed = true;
        }
    }
    CloseEverything();
}

LRESULT CALLBACK HostWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

// A plain top-level window that stands for the host's own window.
HWND MakeHostWindow() {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = HostWindowProcedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    window_class.lpszClassName = "DialogDriverHost";
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&window_class);
    HWND window = CreateWindowA("DialogDriverHost", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                40, 700, 520, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    UpdateWindow(window);
    return window;
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: dialog_driver [--module PATH] (--template NAME [--owner] | --call "
        "QPIConfigure|InstallCertificate) [--through-hostbase] [--foreground] [--deselect] "
        "[--hooks] SCRIPT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string module_path, template_name, entry, script_path;
    bool with_owner = false, with_hooks = false, through_hostbase = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--module" && i + 1 < argc)
            module_path = argv[++i];
        else if (arg == "--template" && i + 1 < argc)
            template_name = argv[++i];
        else if (arg == "--call" && i + 1 < argc)
            entry = argv[++i];
        else if (arg == "--foreground")
            g_foreground = true;
        else if (arg == "--owner")
            with_owner = true;
        else if (arg == "--deselect")
            g_deselect = true;
        else if (arg == "--hooks")
            with_hooks = true;
        else if (arg == "--through-hostbase")
            through_hostbase = true;
        else if (script_path.empty() && arg[0] != '-')
            script_path = arg;
        else
            return Usage();
    }
    if (script_path.empty() || template_name.empty() == entry.empty()) return Usage();
    if (module_path.empty()) {
        char path[MAX_PATH];
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        module_path = path;
        module_path = module_path.substr(0, module_path.find_last_of("\\/") + 1) + "seclayer.dll";
    }
    std::ifstream script(script_path);
    if (!script) {
        std::fprintf(stderr, "dialog_driver: cannot read %s\n", script_path.c_str());
        return 2;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(script, line);) lines.push_back(line);

    g_ui_thread = GetCurrentThreadId();
    MakeQueueWindow();
    if (with_hooks) {
        SetWindowsHookExA(WH_KEYBOARD, KeyboardHook, nullptr, g_ui_thread);
        SetWindowsHookExA(WH_MSGFILTER, MessageFilterHook, nullptr, g_ui_thread);
    }
    INT_PTR result = 0;
    std::thread runner;
    if (!template_name.empty()) {
        HMODULE module = through_hostbase ? LoadLibraryA(module_path.c_str())
                                          : LoadLibraryExA(module_path.c_str(), nullptr,
                                                           LOAD_LIBRARY_AS_DATAFILE);
        if (!module) {
            std::fprintf(stderr, "dialog_driver: cannot load %s, error %lu\n", module_path.c_str(),
                         GetLastError());
            return 2;
        }
        g_template_module = module;
        if (through_hostbase) {
            HMODULE hostbase = GetModuleHandleA("hostbase.dll");
            g_host_dialog_box = hostbase ? reinterpret_cast<HostDialogBox>(reinterpret_cast<void*>(
                                               GetProcAddress(hostbase, "QPDialogBoxParam")))
                                         : nullptr;
            if (!g_host_dialog_box || !RouteDialogImport(hostbase)) {
                std::fprintf(stderr, "dialog_driver: hostbase.dll's dialog call not found\n");
                return 2;
            }
        }
        HWND owner = with_owner ? MakeHostWindow() : nullptr;
        runner = std::thread(RunScript, lines);
        result = OpenTemplate(template_name.c_str(), owner);
        std::printf("dialog ended with %ld\n", static_cast<long>(result));
    } else {
        HMODULE module = LoadLibraryA(module_path.c_str());
        if (!module) {
            std::fprintf(stderr, "dialog_driver: cannot load %s, error %lu\n", module_path.c_str(),
                         GetLastError());
            return 2;
        }
        HMODULE hostbase = GetModuleHandleA("hostbase.dll");
        if (!hostbase || !RouteDialogImport(hostbase)) {
            std::fprintf(stderr, "dialog_driver: hostbase.dll's DialogBoxParamA not found\n");
            return 2;
        }
        if (entry == "QPIConfigure") {
            auto configure = reinterpret_cast<int(WINAPI*)(HWND)>(
                reinterpret_cast<void*>(GetProcAddress(module, "QPIConfigure")));
            if (!configure) return Usage();
            HWND host = MakeHostWindow();
            runner = std::thread(RunScript, lines);
            result = configure(host);
        } else if (entry == "InstallCertificate") {
            auto install = reinterpret_cast<int(WINAPI*)(DWORD)>(
                reinterpret_cast<void*>(GetProcAddress(module, "InstallCertificate")));
            if (!install) return Usage();
            runner = std::thread(RunScript, lines);
            result = install(0);
        } else {
            return Usage();
        }
        std::printf("%s returned %ld\n", entry.c_str(), static_cast<long>(result));
    }
    // The script may still be waiting for something that will not come now.
    runner.join();
    std::fflush(stdout);
    return g_failed ? 1 : 0;
}
