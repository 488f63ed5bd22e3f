#include "host_setup.h"

#include <cstdio>

#include "control_channel.h"
#include "host_texts.h"
#include "hostbase_sample.h"
#include "net.h"
#include "os.h"

std::string SettleHostDirectory(const Options& options) {
    std::string directory =
        options.directory.empty() ? control_channel::DefaultHostDirectory() : options.directory;
    directory = os::AbsolutePath(directory);
    if (directory.empty() || directory.back() != os::Separator()) directory += os::Separator();
    HostbaseSetDirectory(directory.c_str());
    os::SetEnvironment("SAMPLE_HOST_DIR", directory);
    if (options.debug) HostbaseSetDebug(1);
    return directory;
}

bool BindModule(const Options& options, const std::string& directory, ModuleBinding& module) {
    if (!net::Startup()) {
        std::fprintf(stderr, "%s\n", host_texts::kCannotStartSockets);
        return false;
    }
    std::string file = options.module_file.empty() ? directory + os::ModuleFileName()
                                                   : os::AbsolutePath(options.module_file);
    std::string error;
    if (!module.Load(file, error)) {
        std::fprintf(stderr, "%s%s\n", host_texts::kPrefix, error.c_str());
        net::Cleanup();
        return false;
    }
    return true;
}
