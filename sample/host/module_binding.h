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
    // Loads the module file afresh, so that a key and certificate written
    // since take effect: waits until no TLS connection is open (the gate
    // asks them to end, and holds new ones off meanwhile), stops the
    // interface, unloads, loads and starts the interface again before the
    // gate opens, so that no newcomer finds the module loaded but its
    // interface not yet started; gate_closed is called once new TLS
    // connections are held off, started tells whether the interface runs.
    // False with the reason when the new load fails; TLS is then refused
    // until a reload succeeds.
    [[nodiscard]] bool Reload(std::string& error, const std::function<void()>& gate_closed,
                              bool& started);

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
