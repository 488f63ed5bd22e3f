// help_recorder LOG: stands where the WinHelp viewer stands. WinHelpA finds
// the viewer's window by its class "MS_WINHELP" and hands it each request
// as WM_COPYDATA; this window writes one line per request to LOG
//   help owner=CLASS command=N data=N file=PATH
// (CLASS: the owner window's class, "none" for no owner) after a first line
// "ready" once the window exists. It runs until it is killed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

FILE* g_log = nullptr;

// The request as WinHelpA sends it: size, command, data, a reserved word,
// then the offsets of the file name and of extra data from its start.
#pragma pack(push, 1)
struct HelpRequest {
    WORD size;
    WORD command;
    LONG data;
    LONG reserved;
    WORD file_offset;
    WORD data_offset;
};
#pragma pack(pop)

std::string OwnerClass(HWND owner) {
    if (owner == nullptr) return "none";
    char name[64] = "";
    GetClassNameA(owner, name, sizeof name);
    return name;
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_COPYDATA) return DefWindowProcA(window, message, wparam, lparam);
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (copy->cbData < sizeof(HelpRequest)) return 0;
    const auto* request = static_cast<const HelpRequest*>(copy->lpData);
    std::string file;
    if (request->file_offset != 0 && request->file_offset < copy->cbData)
        file.assign(static_cast<const char*>(copy->lpData) + request->file_offset,
                    strnlen(static_cast<const char*>(copy->lpData) + request->file_offset,
                            copy->cbData - request->file_offset));
    std::fprintf(g_log, "help owner=%s command=%u data=%ld file=%s\n",
                 OwnerClass(reinterpret_cast<HWND>(wparam)).c_str(), request->command,
                 static_cast<long>(request->data), file.c_str());
    std::fflush(g_log);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (g_log = std::fopen(argv[1], "w")) == nullptr) return 2;
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = Procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "MS_WINHELP";
    if (!RegisterClassA(&window_class)) return 1;
    if (!CreateWindowA("MS_WINHELP", "help recorder", 0, 0, 0, 0, 0, nullptr, nullptr,
                       window_class.hInstance, nullptr))
        return 1;
    std::fprintf(g_log, "ready\n");
    std::fflush(g_log);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}
