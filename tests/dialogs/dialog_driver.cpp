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
// Script: the language of the POSIX dialogs' scripted input, read by
// steps.cpp (which lists its verbs). The driver prints one line per step
// and "FAIL line N: ..." at the first step that fails; it then closes every
// dialog and exits with 1.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/checks.h"
#include "driver/key_hooks.h"
#include "driver/known_dialogs.h"
#include "driver/steps.h"
#include "driver/template_dialog.h"
#include "driver/windows_seen.h"

namespace driver {
namespace {

std::atomic<bool> g_failed{false};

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

int Main(int argc, char** argv) {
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

}  // namespace driver

int main(int argc, char** argv) {
    return driver::Main(argc, argv);
}
