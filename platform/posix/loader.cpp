// LoadLibraryA, FreeLibrary and GetProcAddress over dlopen. A module is
// usable only once its DllMain has accepted the process attach, so that a
// module whose start-up fails cannot be loaded at all (an ELF constructor
// could not make dlopen fail). Loads are reference-counted per module as on
// Win32: only the first load attaches, only the last free detaches.
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "loaded_modules.h"
#include "posix_winapi.h"

// The C++ ABI's exit registry, which std::atexit sits on: a registration
// made with a key can be taken back with it.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* key);
extern "C" void __cxa_finalize(void* key);

namespace {

struct LoadedModule {
    void* handle;
    std::string file_name;
    DllMainProc entry;
    int references;
};

// Recursive like the Win32 loader lock: a DllMain may load or free other
// modules, or ask for its own file name.
std::recursive_mutex& LoaderLock() {
    static std::recursive_mutex lock;
    return lock;
}

// In load order, so that the exit handler detaches in reverse load order.
std::vector<LoadedModule>& Modules() {
    static std::vector<LoadedModule>* modules = new std::vector<LoadedModule>;  // outlives exit
    return *modules;
}

LoadedModule* Find(void* handle) {
    for (auto& module : Modules())
        if (module.handle == handle) return &module;
    return nullptr;
}

void Forget(void* handle) {
    std::erase_if(Modules(),
                  [handle](const LoadedModule& module) { return module.handle == handle; });
}

std::string AbsoluteFileName(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return {};
    char resolved[PATH_MAX];
    if (realpath(map->l_name, resolved) == nullptr) return map->l_name;
    return resolved;
}

// dlsym on a handle also searches the module's dependencies; only a DllMain
// defined by the module itself is its entry point.
DllMainProc OwnEntryPoint(void* handle) {
    void* symbol = dlsym(handle, "DllMain");
    link_map* own = nullptr;
    link_map* defining = nullptr;
    Dl_info info;
    if (symbol == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&defining), RTLD_DL_LINKMAP) == 0 ||
        defining != own)
        return nullptr;
    return reinterpret_cast<DllMainProc>(symbol);
}

// Modules still loaded when the process ends get their process detach, last
// loaded first, as on Win32 (with a non-null reserved pointer, which marks
// process termination there). They stay mapped: the process is ending.
void DetachAllAtExit() {
    std::lock_guard guard(LoaderLock());
    auto& modules = Modules();
    while (!modules.empty()) {
        LoadedModule module = modules.back();
        if (module.entry != nullptr)
            module.entry(static_cast<HINSTANCE>(module.handle), DLL_PROCESS_DETACH,
                         reinterpret_cast<LPVOID>(1));
        Forget(module.handle);
    }
}

// The exit handler must run before the exit-time destructors of every module
// still loaded, so that each detach finds its module's static objects alive;
// those run in reverse order of registration, and dlopen registers a module's
// own. So the handler is registered again after each load, and the previous
// registration is taken back before it, so that a host that reloads a module
// keeps one registration, not one per load. Taken back before the dlopen,
// the slot it held is free again when the module's destructors are
// registered, so the registry does not grow either.
char exit_registration_key;
bool exit_registered = false;
bool taking_back = false;

void DetachAllAtExitHandler(void*) {
    // __cxa_finalize runs a registration as it takes it back.
    if (!taking_back) DetachAllAtExit();
}

void TakeBackExitHandler() {
    if (!exit_registered) return;
    taking_back = true;
    __cxa_finalize(&exit_registration_key);
    taking_back = false;
    exit_registered = false;
}

void RegisterExitHandler() {
    if (exit_registered || Modules().empty()) return;
    exit_registered = __cxa_atexit(DetachAllAtExitHandler, nullptr, &exit_registration_key) == 0;
}

// Around a load: the registration is taken back at the start and made anew
// at the end, whatever the load's outcome.
class ExitRegistrationAround {
  public:
    ExitRegistrationAround() { TakeBackExitHandler(); }
    ~ExitRegistrationAround() { RegisterExitHandler(); }
    ExitRegistrationAround(const ExitRegistrationAround&) = delete;
    ExitRegistrationAround& operator=(const ExitRegistrationAround&) = delete;
};

}  // namespace

bool LoadedModuleFileName(HMODULE module, std::string& file_name) {
    std::lock_guard guard(LoaderLock());
    const LoadedModule* loaded = Find(module);
    if (loaded == nullptr) return false;
    file_name = loaded->file_name;
    return true;
}

WINPLAT_API HMODULE WINAPI LoadLibraryA(LPCSTR file_name) {
    if (file_name == nullptr || *file_name == '\0') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard guard(LoaderLock());
    ExitRegistrationAround exit_registration;
    void* handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (LoadedModule* loaded = Find(handle)) {
        ++loaded->references;  // dlopen counted it as well; FreeLibrary gives both back
        return handle;
    }
    DllMainProc entry = OwnEntryPoint(handle);
    // Registered before the attach, so that its DllMain can already use its
    // handle (its file name, a nested load of itself).
    Modules().push_back(LoadedModule{handle, AbsoluteFileName(handle), entry, 1});
    if (entry != nullptr && !entry(static_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
        // Win32 then sends the process detach at once, so that the module can
        // release what its failed start-up has already taken.
        entry(static_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
        Forget(handle);
        dlclose(handle);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return handle;
}

WINPLAT_API BOOL WINAPI FreeLibrary(HMODULE module) {
    std::lock_guard guard(LoaderLock());
    LoadedModule* loaded = Find(module);
    if (loaded == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--loaded->references == 0) {
        // Still registered while it detaches: its DllMain may ask for its
        // file name.
        if (DllMainProc entry = loaded->entry)
            entry(static_cast<HINSTANCE>(module), DLL_PROCESS_DETACH, nullptr);
        Forget(module);
    }
    dlclose(module);
    return TRUE;
}

WINPLAT_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // A null module means the program itself, as on Win32.
    void* symbol = dlsym(module == nullptr ? RTLD_DEFAULT : module, name);
    if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
    return symbol;
}
