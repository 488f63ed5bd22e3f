#include "host_window.h"

HWND CreateHostWindow() {
    return nullptr;
}

void DestroyHostWindow(HWND) {}
