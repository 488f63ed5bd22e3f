#include "host_window.h"

namespace {

constexpr char kClassName[] = "SampleHostWindow";
constexpr char kTitle[] = "Sample host";

}  // namespace

HWND CreateHostWindow() {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = kClassName;
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassA(&window_class);
    HWND window = CreateWindowExA(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 480, 320, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (window != nullptr) UpdateWindow(window);
    return window;
}

void DestroyHostWindow(HWND window) {
    if (window != nullptr) DestroyWindow(window);
}
