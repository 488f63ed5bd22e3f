// POSIX: the libraries are loaded through our loader before anything else,
// as the system's loader binds them on Win32: hostbase, hostctl, then the
// module, whose start-up runs inside its load and whose shut-down runs when
// the program ends. A library that is missing, or a start-up that fails,
// refuses the program with one line on standard error.
#include <climits>
#include <cstdio>
#include <string>

#include "certsetup.h"
#include "texts.h"

namespace {

// What ld.so returns when it cannot start a program.
constexpr int kRefused = 127;

std::string ProgramDirectory() {
    char file[PATH_MAX] = "";
    DWORD length = GetModuleFileNameA(nullptr, file, sizeof file);
    std::string name(file, length);
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

[[nodiscard]] HMODULE Load(const std::string& file) {
    HMODULE module = LoadLibraryA(file.c_str());
    if (module == nullptr) {
        const char* format = GetLastError() == ERROR_DLL_INIT_FAILED
                                 ? texts::kLauncherStartupFailed
                                 : texts::kLauncherLibraryMissing;
        std::fprintf(stderr, format, file.c_str());
        std::fputc('\n', stderr);
    }
    return module;
}

template <typename Fn>
[[nodiscard]] Fn Fetch(HMODULE module, const char* name, const std::string& file) {
    Fn entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (entry == nullptr) {
        std::fprintf(stderr, texts::kLauncherEntryMissing, name, file.c_str());
        std::fputc('\n', stderr);
    }
    return entry;
}

}  // namespace

int main() {
    const std::string directory = ProgramDirectory();
    const std::string hostbase_file = directory + texts::kLauncherHostbaseFile;
    const std::string hostctl_file = directory + texts::kLauncherHostctlFile;
    const std::string module_file = directory + texts::kLauncherModuleFile;
    HMODULE hostbase = Load(hostbase_file);
    if (hostbase == nullptr) return kRefused;
    if (Load(hostctl_file) == nullptr) return kRefused;
    HMODULE module = Load(module_file);
    if (module == nullptr) return kRefused;
    auto get_string = Fetch<GetStringProc>(hostbase, "GetString", hostbase_file);
    auto install = Fetch<InstallCertificateProc>(module, "InstallCertificate", module_file);
    if (get_string == nullptr || install == nullptr) return kRefused;
    // The exit status is a byte here: -1 arrives as 255.
    return RunCertsetup(get_string, install);
}
