// A module for the loader tests. It records each process notification in a
// file beside its own file ("<file>.events"), and refuses the attach when a
// file "<file>.refuse" exists, so that a test controls a copy of it through
// its directory.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "winapi.h"

namespace {

std::string OwnFileName(HINSTANCE instance) {
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(instance, buffer, sizeof buffer);
    return std::string(buffer, length < sizeof buffer ? length : 0);
}

void Record(const std::string& own_file, const std::string& event) {
    if (FILE* events = std::fopen((own_file + ".events").c_str(), "a")) {
        std::fprintf(events, "%s\n", event.c_str());
        std::fclose(events);
    }
}

// For the exit test: the detach at exit must come while the module's static
// objects still live. The flag itself has no destructor, so it can be read
// after theirs have run.
bool statics_destroyed = false;
struct StaticObject {
    ~StaticObject() { statics_destroyed = true; }
} static_object;

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE instance,
                                                                      DWORD reason,
                                                                      LPVOID reserved) {
    std::string own_file = OwnFileName(instance);
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            Record(own_file, "attach " + own_file);
            return access((own_file + ".refuse").c_str(), F_OK) != 0;
        case DLL_PROCESS_DETACH:
            Record(own_file, reserved == nullptr ? "detach free" : "detach exit");
            // For the exit test, which sees the order across modules here.
            std::fprintf(stderr, "detach %s%s\n", own_file.c_str(),
                         statics_destroyed ? " after its static objects" : "");
            return TRUE;
        default:
            return TRUE;
    }
}

// Sets the last-error code from inside a module, for the test that the
// module and the program share it.
extern "C" __attribute__((visibility("default"))) void EventModuleSetLastError(DWORD code) {
    SetLastError(code);
}
