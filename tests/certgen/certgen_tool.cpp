// certgen_tool MODULE_DIR COUNTRY STATE CITY COMPANY DEPARTMENT HOST EMAIL
// PASSWORD: one generation into MODULE_DIR's store, the host's log lines in
// MODULE_DIR. Prints the result; exit status 0 exactly when it is 1.
//
// Before MODULE_DIR, for the crash tests: --trace prints each rename,
// backup and removal of a store file to stderr ("rename SERVER.CSR");
// --kill-at CALL N ends the process abruptly at the entry of the Nth call of
// that kind (rename, backup, remove); --fail-at CALL N[,N...] makes those
// calls fail; --pause-at CALL N MS waits there (printing "paused");
// --profile generates as the wizard does, with the profile's HostName and
// ProfileData committed with the key.
//
// certgen_tool --load MODULE_DIR: loads and unloads the module copy in
// MODULE_DIR, so that start-up repairs its store. Exit status 0 when the
// load succeeded.
//
// certgen_tool --serve MODULE_DIR HOST PASSWORD: writes the profile values
// the wizard would, loads the module copy in MODULE_DIR (so start-up reads
// that store), prints a loopback port, and serves one TLS connection through
// SSLaccept with a greeting. Exit status 0 when SSLaccept succeeded.
#include <openssl/ssl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "generate.h"
#include "hostbase_sample.h"
#include "loopback.h"
#include "profile.h"
#include "scramble.h"
#include "store_files.h"
#include "test_support.h"
#include "winapi.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#endif

namespace {

using AcceptFn = int(WINAPI*)(SSL**, SOCKET);
using SendFn = int(WINAPI*)(SSL*, DWORD, const void*, int);
using FreeFn = void(WINAPI*)(SSL*, DWORD);

constexpr char kGreeting[] = "220 ready\r\n";

// One connection on 127.0.0.1 within 30 seconds, or INVALID_SOCKET.
SOCKET AcceptOneOnLoopback() {
    unsigned short port = 0;
    SOCKET listener = loopback_testing::ListenOnLoopback(port);
    if (listener == INVALID_SOCKET) return INVALID_SOCKET;
    std::printf("%u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
    SOCKET accepted = INVALID_SOCKET;
    if (loopback_testing::WaitReadable(listener, 30000))
        accepted = accept(listener, nullptr, nullptr);
    closesocket(listener);
    return accepted;
}

const char* CallName(StoreCall call) {
    switch (call) {
        case StoreCall::Rename:
            return "rename";
        case StoreCall::Backup:
            return "backup";
        case StoreCall::Remove:
            return "remove";
    }
    return "?";
}

const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    return base;
}

struct Faults {
    bool trace = false;
    bool profile = false;
    std::string kill_call;
    int kill_at = 0;
    std::string pause_call;
    int pause_at = 0;
    int pause_ms = 0;
    std::string fail_call;
    std::set<int> fail_at;
    int counts[3] = {};
} g_faults;

bool FaultHook(StoreCall call, const char* path) {
    const int count = ++g_faults.counts[static_cast<int>(call)];
    if (g_faults.trace) {
        std::fprintf(stderr, "%s %s\n", CallName(call), BaseName(path));
        std::fflush(stderr);
    }
    if (g_faults.pause_call == CallName(call) && g_faults.pause_at == count) {
        std::fprintf(stderr, "paused\n");
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(g_faults.pause_ms));
    }
    if (g_faults.kill_call == CallName(call) && g_faults.kill_at == count) {
        std::fflush(nullptr);
#ifdef _WIN32
        TerminateProcess(GetCurrentProcess(), 137);
#else
        raise(SIGKILL);
#endif
    }
    return !(g_faults.fail_call == CallName(call) && g_faults.fail_at.count(count) != 0);
}

// Takes the fault options from the front of the arguments; false on a bad one.
bool TakeFaultOptions(int& argc, char**& argv) {
    bool any = false;
    while (argc > 1) {
        const std::string option = argv[1];
        if (option == "--trace" || option == "--profile") {
            (option == "--trace" ? g_faults.trace : g_faults.profile) = true;
            argc -= 1;
            argv += 1;
        } else if (option == "--pause-at" && argc > 4) {
            g_faults.pause_call = argv[2];
            g_faults.pause_at = std::atoi(argv[3]);
            g_faults.pause_ms = std::atoi(argv[4]);
            argc -= 4;
            argv += 4;
        } else if ((option == "--kill-at" || option == "--fail-at") && argc > 3) {
            if (option == "--kill-at") {
                g_faults.kill_call = argv[2];
                g_faults.kill_at = std::atoi(argv[3]);
            } else {
                g_faults.fail_call = argv[2];
                for (const char* n = argv[3]; *n;) {
                    g_faults.fail_at.insert(std::atoi(n));
                    while (*n && *n != ',') ++n;
                    if (*n == ',') ++n;
                }
            }
            argc -= 3;
            argv += 3;
        } else {
            break;
        }
        any = true;
    }
    if (any) SetStoreFileHook(FaultHook);
    return true;
}

int LoadOnce(const char* module_dir) {
    HMODULE module = LoadLibraryA((module_dir + testing_support::ModuleFileName()).c_str());
    if (module == nullptr) return 1;
    FreeLibrary(module);
    return 0;
}

int Serve(const char* module_dir, const char* host_name, const char* password) {
    char scrambled[500] = {};
    ScrambleProfileData(host_name, password, scrambled);
    if (!WriteProfileValue(module_dir, ProfileKey::HostName, host_name) ||
        !WriteProfileValue(module_dir, ProfileKey::ProfileData, scrambled))
        return 1;
    HMODULE module = LoadLibraryA((module_dir + testing_support::ModuleFileName()).c_str());
    if (module == nullptr) return 1;
    auto accept_tls =
        reinterpret_cast<AcceptFn>(reinterpret_cast<void*>(GetProcAddress(module, "SSLaccept")));
    auto send_tls =
        reinterpret_cast<SendFn>(reinterpret_cast<void*>(GetProcAddress(module, "SSLsend")));
    auto free_tls =
        reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(module, "SSLfree")));
    WSADATA details;
    if (!accept_tls || !send_tls || !free_tls || WSAStartup(0x0101, &details) != 0) return 1;
    SOCKET connection = AcceptOneOnLoopback();
    int result = 1;
    SSL* handle = nullptr;
    if (connection != INVALID_SOCKET && accept_tls(&handle, connection) == 0) {
        send_tls(handle, 0, kGreeting, static_cast<int>(std::strlen(kGreeting)));
        free_tls(handle, 0);
        result = 0;
    }
    if (connection != INVALID_SOCKET) closesocket(connection);
    WSACleanup();
    FreeLibrary(module);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    TakeFaultOptions(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
        HostbaseSetDirectory(argv[2]);
        return LoadOnce(argv[2]);
    }
    if (argc == 5 && std::strcmp(argv[1], "--serve") == 0) {
        HostbaseSetDirectory(argv[2]);
        return Serve(argv[2], argv[3], argv[4]);
    }
    if (argc != 10) {
        std::fprintf(stderr,
                     "usage: certgen_tool MODULE_DIR COUNTRY STATE CITY COMPANY DEPARTMENT "
                     "HOST EMAIL PASSWORD\n"
                     "       certgen_tool --serve MODULE_DIR HOST PASSWORD\n");
        return 2;
    }
    HostbaseSetDirectory(argv[1]);
    int result =
        (g_faults.profile ? GenerateServerCertificateWithProfileIn : GenerateServerCertificateIn)(
            argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], argv[8], argv[9]);
    std::printf("%d\n", result);
    return result == 1 ? 0 : 1;
}
