// The certificate wizard on the terminal dialog manager under arbitrary
// input: keys, typed text, resizes and close boxes, fed through the
// scripted input to QPIConfigure or InstallCertificate of a loaded module,
// over each of the store states that decide its first page. Neither crashes
// nor hangs; when the script runs out, the dialogs still open end.
//
// Input: the first byte picks the entry (bit 2: InstallCertificate, else
// QPIConfigure) and the store (bits 0-1: empty; key only; key and
// certificate; key, certificate and CA certificate). Then each byte is one
// step: a printable character (or any byte from 0x80 up) is typed, runs of
// them in one "type" line; 0x01-0x10 press a key of kKeys; 0x11 is the
// close box; 0x12 C R resizes the screen to 1 + C % 160 columns and
// 1 + R % 60 rows; 0x13 N presses the next key N % 8 + 2 times; any other
// byte is skipped.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "posix_dialog_script.h"
#include "test_support.h"
#include "winapi.h"

namespace {

namespace fs = std::filesystem;

const char* const kKeys[] = {"Tab",  "S-Tab", "Enter",     "Escape", "Space", "F1",
                             "Left", "Right", "Up",        "Down",   "Home",  "End",
                             "PgUp", "PgDn",  "Backspace", "Delete"};
constexpr uint8_t kFirstKey = 0x01;
constexpr uint8_t kClose = 0x11;
constexpr uint8_t kResize = 0x12;
constexpr uint8_t kRepeat = 0x13;

bool Typed(uint8_t byte) {
    return (byte >= 0x20 && byte < 0x7f) || byte >= 0x80;
}

// The script for the steps in data.
std::string Script(const uint8_t* data, size_t size) {
    std::string script;
    std::string typing;
    auto flush = [&] {
        if (!typing.empty()) script += "type " + typing + "\n";
        typing.clear();
    };
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (Typed(byte)) {
            typing += static_cast<char>(byte);
            continue;
        }
        flush();
        if (byte >= kFirstKey && byte < kFirstKey + 16) {
            script += std::string("key ") + kKeys[byte - kFirstKey] + "\n";
        } else if (byte == kClose) {
            script += "close\n";
        } else if (byte == kResize && i + 2 < size) {
            script += "resize " + std::to_string(1 + data[i + 1] % 160) + " " +
                      std::to_string(1 + data[i + 2] % 60) + "\n";
            i += 2;
        } else if (byte == kRepeat && i + 2 < size && data[i + 2] >= kFirstKey &&
                   data[i + 2] < kFirstKey + 16) {
            script += std::string("key ") + kKeys[data[i + 2] - kFirstKey] + " " +
                      std::to_string(data[i + 1] % 8 + 2) + "\n";
            i += 2;
        }
    }
    flush();
    return script;
}

// One module for the whole run, loaded over a store each input sets up
// afresh; the host texts the wizard's checks show are set.
struct Loaded {
    testing_support::HostDir host;
    testing_support::ModuleCopy module;
    int(WINAPI* configure)(HWND) = nullptr;
    int(WINAPI* install)(DWORD) = nullptr;

    Loaded() {
        setenv("SAMPLE_HOST_DIR", host.path().string().c_str(), 1);
        host.SetDebug(false);
        host.SetString(4510, "Fuzz Interface");
        host.SetString(1001, "FIELD REQUIRED");
        host.SetString(4520, "PASSWORDS DIFFER");
        std::error_code ignored;
        fs::copy_file(testing_support::ProgramDirectory() + "SSL.HLP",
                      fs::path(module.dir()) / "SSL.HLP", ignored);
        if (!module.Load()) std::abort();
        configure = module.Export<int(WINAPI*)(HWND)>("QPIConfigure");
        install = module.Export<int(WINAPI*)(DWORD)>("InstallCertificate");
        if (!configure || !install) std::abort();
    }
};

Loaded& Module() {
    static Loaded* loaded = new Loaded;
    return *loaded;
}

void SetStore(const fs::path& store, int state) {
    std::error_code ignored;
    fs::remove_all(store, ignored);
    fs::create_directories(store);
    auto put = [&](const char* name) {
        testing_support::WriteFile(store / name, "not read by the wizard\n");
    };
    if (state >= 1) put("SERVER.KEY");
    if (state >= 2) put("SERVER.CRT");
    if (state >= 3) put("SERVER.CA");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Loaded& loaded = Module();
    SetStore(loaded.module.store(), data[0] & 3);
    const std::string script = Script(data + 1, size - 1);
    // The transcript of "dump" lines is not wanted; the script has none.
    PlatformDialogScript(script.c_str(), "/dev/null");
    if (data[0] & 4)
        (void)loaded.install(0);
    else
        (void)loaded.configure(nullptr);
    // No dialog may stay open once the script has run out.
    HWND stack[1];
    if (PlatformDialogStack(stack, 1) != 0) std::abort();
    PlatformDialogScript(nullptr, nullptr);
    return 0;
}
