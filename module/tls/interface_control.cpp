// The interface control calls: starting checks the host and the store and
// sets the interface active flag; nothing here touches the TLS context.
#include <atomic>
#include <cstring>

#include "host_probe.h"
#include "hostbase.h"
#include "seclayer.h"
#include "store.h"
#include "string_ids.h"
#include "texts.h"

namespace {

constexpr DWORD kStatusWord = 256;

// 0 after every load: the flag is never saved.
std::atomic<int> g_interface_active{0};

}  // namespace

SECLAYER_API int WINAPI QPIStartServer(void) {
    if (!HostIsInstalled()) {
        WriteLog(-1, texts::kHostMissingLog);
        return 0;
    }
    char module_dir[kPathBufferSize];
    GetModuleDirectory(module_dir);
    if (!StoreFileExists(module_dir, StoreFile::Key)) return 0;
    if (!StoreFileExists(module_dir, CertificateInUse(module_dir))) return 0;
    g_interface_active = 1;
    return 1;
}

SECLAYER_API void WINAPI QPIShutDownServer(DWORD /*unused*/) {
    g_interface_active = 0;
}

SECLAYER_API int WINAPI QPIIsServerActive(void) {
    return g_interface_active;
}

SECLAYER_API int WINAPI QPICheckInterfaceStatus(char* name, DWORD* status1, DWORD* status2) {
    *status1 = kStatusWord;
    *status2 = kStatusWord;
    std::strcpy(name, GetString(string_ids::kInterfaceName, string_ids::kShortLimit));
    return 1;
}
