// POSIX: a Unix socket named control.sock in the private directory
// "control" inside the host's directory.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

#include "control_channel.h"
#include "control_directory_posix.h"
#include "winapi.h"

namespace control_channel {

namespace {

std::string WithoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

std::string DefaultHostDirectory() {
    if (const char* env = std::getenv("SAMPLE_HOST_DIR"); env && *env) return env;
    // The file this code was loaded from (hostctl, or the host program),
    // not the running program: certsetup lies elsewhere.
    Dl_info own{};
    char name[PATH_MAX] = {};
    if (dladdr(reinterpret_cast<void*>(&DefaultHostDirectory), &own) != 0 &&
        own.dli_fname != nullptr && own.dli_fname[0] == '/' &&
        std::strlen(own.dli_fname) < sizeof name)
        std::strcpy(name, own.dli_fname);
    else  // the program itself, which the loader may name only as it was started
        GetModuleFileNameA(nullptr, name, sizeof name);
    char resolved[PATH_MAX];
    std::string file = realpath(name, resolved) ? resolved : name;
    std::size_t cut = file.rfind('/');
    return cut == std::string::npos ? "." : file.substr(0, cut + 1);
}

std::string AddressFor(const std::string& host_directory) {
    char resolved[PATH_MAX];
    std::string dir = realpath(host_directory.c_str(), resolved) ? resolved : host_directory;
    return WithoutTrailingSlash(dir) + "/" + kControlDirectory + "/" + kSocketName;
}

}  // namespace control_channel
