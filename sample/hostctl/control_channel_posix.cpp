// POSIX: a Unix socket named control.sock in the host's directory. A path
// too long for sun_path falls back to one under /tmp named by its hash.
#include <limits.h>
#include <stdlib.h>
#include <sys/un.h>

#include <cstring>

#include "control_channel.h"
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
    char name[PATH_MAX] = {};
    GetModuleFileNameA(nullptr, name, sizeof name);
    char* cut = std::strrchr(name, '/');
    if (!cut) return ".";
    cut[1] = '\0';
    return name;
}

std::string AddressFor(const std::string& host_directory) {
    char resolved[PATH_MAX];
    std::string dir = realpath(host_directory.c_str(), resolved) ? resolved : host_directory;
    std::string path = WithoutTrailingSlash(dir) + "/control.sock";
    if (path.size() < sizeof(sockaddr_un::sun_path)) return path;
    return "/tmp/seclayer-sample-host-" + HashText(dir) + ".sock";
}

}  // namespace control_channel
