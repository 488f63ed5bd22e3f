// MessageBoxA and WinHelpA as the module sees them: this program exports
// both, so a module loaded later binds to them; each records the call and
// hands it on to the platform's own, which shows the box or the viewer.
#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "call_record.h"
#include "posix_dialog_script.h"

namespace wizard_testing {

namespace {

// StartRecord, Record and TakeRecord each hold this lock while they touch the vector, so a line is
// added whole and in call order whichever thread it comes from.
std::mutex record_lock;
std::vector<std::string> record;
std::string record_dir;

// A null path becomes "(null)", because a std::string must not be built from a null pointer.
std::string ShortPath(const char* path) {
    std::string text = path != nullptr ? path : "(null)";
    // rfind with position 0 matches only at the very start. With record_dir "/tmp/m/",
    // "/tmp/m/SSL.HLP" becomes "<dir>SSL.HLP". An empty record_dir would match every path, hence
    // the first test.
    if (!record_dir.empty() && text.rfind(record_dir, 0) == 0)
        text = "<dir>" + text.substr(record_dir.size());
    return text;
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

// The address of a static serves as a handle that is non-null and the same on every call, which is
// what OwnerName compares against. There is no real window behind it.
HWND HostWindow() {
    static int window;
    return reinterpret_cast<HWND>(&window);
}

void StartRecord(const std::string& module_dir) {
    std::lock_guard<std::mutex> hold(record_lock);
    record.clear();
    record_dir = module_dir;
}

void Record(const std::string& line) {
    std::lock_guard<std::mutex> hold(record_lock);
    record.push_back(line);
}

std::vector<std::string> TakeRecord() {
    std::lock_guard<std::mutex> hold(record_lock);
    // A namespace-scope variable is not moved implicitly on return, so without std::move the whole
    // vector would be copied.
    return std::move(record);
}

std::string OwnerName(HWND window) {
    if (window == nullptr) return "none";
    // Tested before the dialog lookup, since this handle is not a dialog.
    if (window == HostWindow()) return "host";
    char name[64] = "";
    if (PlatformDialogName(window, name, sizeof name) == 0) return "unknown";
    return name;
}

}  // namespace wizard_testing

using wizard_testing::OwnerName;
using wizard_testing::Record;

// C linkage keeps the symbol name unmangled and default visibility exports it, both needed for a
// module to bind here. The line is recorded before the box opens, so it precedes whatever happens
// while the box is up.
extern "C" __attribute__((visibility("default"))) int WINAPI MessageBoxA(HWND owner, LPCSTR text,
                                                                         LPCSTR caption,
                                                                         UINT type) {
    Record("MessageBoxA owner=" + OwnerName(owner) + " caption=\"" + caption + "\" text=\"" + text +
           "\" type=" + wizard_testing::Hex(type));
    using Proc = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
    // RTLD_NEXT looks past this object for the next definition; calling MessageBoxA by name would
    // recurse. The static keeps the lookup to the first call.
    static auto real = reinterpret_cast<Proc>(dlsym(RTLD_NEXT, "MessageBoxA"));
    return real(owner, text, caption, type);
}

extern "C" __attribute__((visibility("default"))) BOOL WINAPI WinHelpA(HWND owner, LPCSTR file,
                                                                       UINT command,
                                                                       uintptr_t data) {
    const char* name = command == HELP_CONTEXT  ? "HELP_CONTEXT"
                       : command == HELP_FINDER ? "HELP_FINDER"
                                                : "other";
    Record("WinHelpA owner=" + OwnerName(owner) + " file=" + wizard_testing::ShortPath(file) +
           " command=" + name + " data=" + std::to_string(data));
    using Proc = BOOL(WINAPI*)(HWND, LPCSTR, UINT, uintptr_t);
    static auto real = reinterpret_cast<Proc>(dlsym(RTLD_NEXT, "WinHelpA"));
    return real(owner, file, command, data);
}
