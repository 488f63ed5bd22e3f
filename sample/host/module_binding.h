// The SSL interface module as the host binds it: loaded at run time through
// the platform's loader (start-up runs inside the load), its exports fetched
// by name. The host treats a TLS connection handle as opaque.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "tls_gate.h"
#include "winapi.h"

using TlsHandle = void*;

struct ModuleExports {
    int(WINAPI* accept)(TlsHandle* slot, SOCKET socket) = nullptr;
    int(WINAPI* connect)(TlsHandle* slot, SOCKET socket) = nullptr;
    void(WINAPI* free)(TlsHandle handle, DWORD unused) = nullptr;
    int(WINAPI* send)(TlsHandle handle, DWORD unused, const void* data, int count) = nullptr;
    int(WINAPI* recv)(TlsHandle handle, DWORD unused, void* buffer, int size) = nullptr;
    int(WINAPI* pending)(TlsHandle handle, DWORD unused) = nullptr;
    int(WINAPI* start_server)() = nullptr;
    void(WINAPI* shut_down_server)(DWORD unused) = nullptr;
    int(WINAPI* is_server_active)() = nullptr;
};

class ModuleBinding {
  public:
    ModuleBinding() = default;
    ~ModuleBinding();
    ModuleBinding(const ModuleBinding&) = delete;
    ModuleBinding& operator=(const ModuleBinding&) = delete;

    // Loads the module file and fetches its exports. False with the reason
    // in error when the load (start-up included) fails or an export lacks.
    [[nodiscard]] bool Load(const std::string& file_name, std::string& error);
    // Unloads it (its shut-down runs); the exports are unusable afterwards.
    void Unload();
    // What a reload reports as it goes: once new TLS connections are held
    // off, and once the module is loaded afresh (or not, with the reason)
    // and its interface started (or not), before they are let in again.
    struct ReloadReport {
        std::function<void()> gate_closed;
        std::function<void(bool loaded, bool started, const std::string& error)> done;
    };
    // Loads the module file afresh and starts its interface, so that a key
    // and certificate written since take effect: waits until no TLS
    // connection is open (the gate asks them to end, and holds new ones off
    // meanwhile), stops the interface, unloads, loads, starts. True when the
    // interface runs again. After a failed load TLS is refused until a
    // reload succeeds.
    [[nodiscard]] bool Reload(const ReloadReport& report);

    // Rewritten by a reload only while no TLS connection holds the gate:
    // read them only while holding it (or where no reload can run).
    const ModuleExports& exports() const { return exports_; }
    // Held by every TLS connection between its start and its SSLfree, so
    // that a reload never unloads the module under it. Lives as long as
    // the binding and is never replaced.
    TlsGate& gate() { return gate_; }

    // The interface control calls, one at a time: the control channel's
    // thread and the main thread both make them.
    int StartServer();
    void ShutDownServer();
    bool IsServerActive();

  private:
    [[nodiscard]] bool LoadFile(std::string& error);

    std::string file_name_;
    TlsGate gate_;
    HMODULE module_ = nullptr;
    ModuleExports exports_;
    std::mutex control_lock_;
};
