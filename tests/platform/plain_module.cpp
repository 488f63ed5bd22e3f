// A module without an entry point of its own that depends on one with
// DllMain: loading it must not run the dependency's entry point as its own.
#include "winapi.h"

extern "C" void EventModuleSetLastError(DWORD code);

extern "C" __attribute__((visibility("default"))) int PlainModuleAnswer() {
    EventModuleSetLastError(42);
    return 42;
}
