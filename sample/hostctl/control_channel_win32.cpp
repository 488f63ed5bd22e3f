// Win32: a named pipe whose name carries a hash of the host's full directory
// path, lower-cased, since Windows paths ignore case.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "control_channel.h"
#include "winapi.h"

namespace control_channel {

std::string DefaultHostDirectory() {
    if (const char* env = std::getenv("SAMPLE_HOST_DIR"); env && *env) return env;
    // The file this code was loaded from (hostctl.dll, or the host program),
    // not the running program: certsetup lies elsewhere.
    HMODULE own = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&DefaultHostDirectory), &own);
    char name[MAX_PATH] = {};
    GetModuleFileNameA(own, name, sizeof name);
    char* cut = std::strrchr(name, '\\');
    if (!cut) cut = std::strrchr(name, '/');
    if (!cut) return ".";
    cut[1] = '\0';
    return name;
}

std::string AddressFor(const std::string& host_directory) {
    char full[MAX_PATH] = {};
    DWORD length = GetFullPathNameA(host_directory.c_str(), sizeof full, full, nullptr);
    std::string dir = length > 0 && length < sizeof full ? full : host_directory;
    for (char& c : dir) {
        if (c == '/') c = '\\';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    return "\\\\.\\pipe\\seclayer-sample-host-" + HashText(dir);
}

}  // namespace control_channel
