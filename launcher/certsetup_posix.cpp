// POSIX: the libraries are loaded through our loader before anything else,
// as the system's loader binds them on Win32: hostbase, hostctl, then the
// module, whose start-up runs inside its load and whose shut-down runs when
// the program ends. A library that is missing, or a start-up that fails,
// refuses the program with one line on standard error. Where Win32 shows
// nothing at all, the terminal gets a line: over a complete store, and when
// the wizard cannot open for want of a terminal.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "certsetup.h"
#include "posix_dialog_terminal.h"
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

using ExistProc = int(WINAPI*)(const char* path);

// What the wizard's entry needs beside the module's own InstallCertificate.
struct Wizard {
    InstallCertificateProc install = nullptr;
    ExistProc exist = nullptr;
    std::string directory;  // the module's, without the final '/'
} wizard;

// A key and a certificate, as the module counts them (asked of the host).
bool StoreComplete() {
    auto exists = [](const char* name) {
        return wizard.exist((wizard.directory + '/' + name).c_str()) != 0;
    };
    return exists(texts::kStoreKeyFile) &&
           (exists(texts::kStoreCertificateFile) || exists(texts::kStoreCaCertificateFile));
}

// Runs where RunCertsetup calls InstallCertificate, once the host probe has
// passed.
int WINAPI InstallInTerminal(DWORD unused) {
    if (StoreComplete()) {
        int result = wizard.install(unused);
        std::printf(texts::kLauncherInstalled, wizard.directory.c_str(), wizard.directory.c_str());
        std::putchar('\n');
        return result;
    }
    char reason[256] = "";
    if (!PlatformDialogsAvailable(reason, sizeof reason)) {
        std::fprintf(stderr, texts::kLauncherNeedsTerminal, reason);
        std::fputc('\n', stderr);
        return 0;
    }
    return wizard.install(unused);
}

bool HelpAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], texts::kLauncherHelpOption) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (HelpAsked(argc, argv)) {
        std::fputs(texts::kLauncherUsage, stdout);
        return 0;
    }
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
    wizard.exist = Fetch<ExistProc>(hostbase, "Exist", hostbase_file);
    wizard.install = Fetch<InstallCertificateProc>(module, "InstallCertificate", module_file);
    if (get_string == nullptr || wizard.exist == nullptr || wizard.install == nullptr)
        return kRefused;
    wizard.directory = directory.substr(0, directory.size() - 1);
    // The exit status is a byte here: -1 arrives as 255.
    return RunCertsetup(get_string, InstallInTerminal);
}
