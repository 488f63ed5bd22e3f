/*
 * Binds the SSL module's exports at run time and can swap the module while the host runs. Load and
 * Reload both go through LoadFile, which leaves either a module with its exports fetched or no
 * module and null pointers; the control calls test their pointer for that reason. During a reload
 * the gate keeps connections off the module, while control_lock_ keeps the control calls off it.
 */
#include "module_binding.h"

namespace {

template <typename Fn>
[[nodiscard]] bool Fetch(HMODULE module, const char* name, Fn& slot, std::string& missing) {
    // A missing export leaves the slot null and adds its name to the list, so one error can read
    // "lacks SSLsend, SSLrecv".
    slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (slot == nullptr) missing += missing.empty() ? name : std::string(", ") + name;
    return slot != nullptr;
}

}  // namespace

ModuleBinding::~ModuleBinding() {
    Unload();
}

// The name is kept even when the load fails, since Reload takes no name and loads this one again.
bool ModuleBinding::Load(const std::string& file_name, std::string& error) {
    file_name_ = file_name;
    return LoadFile(error);
}

bool ModuleBinding::Reload(const ReloadReport& report) {
    gate_.BeginReload(report.gate_closed);
    std::string error;
    bool loaded = false;
    bool started = false;
    {
        std::lock_guard<std::mutex> hold(control_lock_);
        // Both tests are needed after a failed reload: nothing is loaded then, and the next
        // attempt goes straight to LoadFile.
        if (exports_.shut_down_server != nullptr) exports_.shut_down_server(0);
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
        loaded = LoadFile(error);
        // Started before the gate opens: a newcomer let in must find the
        // interface running.
        started = loaded && exports_.start_server() != 0;
    }
    // Called after control_lock_ is released: the mutex is not recursive, so a report that made a
    // control call under it would deadlock.
    gate_.EndReload(loaded, [&] { report.done(loaded, started, error); });
    return started;
}

bool ModuleBinding::LoadFile(std::string& error) {
    const std::string& file_name = file_name_;
    exports_ = ModuleExports{};
    module_ = LoadLibraryA(file_name.c_str());
    if (module_ == nullptr) {
        error = "cannot load " + file_name + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    std::string missing;
    // &= does not short-circuit as && would, so later exports are still looked up after one is
    // missing.
    bool all = Fetch(module_, "SSLaccept", exports_.accept, missing);
    all &= Fetch(module_, "SSLconnect", exports_.connect, missing);
    all &= Fetch(module_, "SSLfree", exports_.free, missing);
    all &= Fetch(module_, "SSLsend", exports_.send, missing);
    all &= Fetch(module_, "SSLrecv", exports_.recv, missing);
    all &= Fetch(module_, "SSLpending", exports_.pending, missing);
    all &= Fetch(module_, "QPIStartServer", exports_.start_server, missing);
    all &= Fetch(module_, "QPIShutDownServer", exports_.shut_down_server, missing);
    all &= Fetch(module_, "QPIIsServerActive", exports_.is_server_active, missing);
    if (!all) {
        error = file_name + " lacks " + missing;
        FreeLibrary(module_);
        module_ = nullptr;
        exports_ = ModuleExports{};
    }
    return all;
}

// Takes no lock. A second call finds module_ null and does nothing, so the destructor may follow
// an explicit Unload.
void ModuleBinding::Unload() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
    exports_ = ModuleExports{};
}

// After a failed reload there is no module: the interface is not running.
int ModuleBinding::StartServer() {
    std::lock_guard<std::mutex> hold(control_lock_);
    return exports_.start_server != nullptr ? exports_.start_server() : 0;
}

void ModuleBinding::ShutDownServer() {
    std::lock_guard<std::mutex> hold(control_lock_);
    if (exports_.shut_down_server != nullptr) exports_.shut_down_server(0);
}

bool ModuleBinding::IsServerActive() {
    std::lock_guard<std::mutex> hold(control_lock_);
    return exports_.is_server_active != nullptr && exports_.is_server_active() != 0;
}
