// profile_tool MODULE_DIR (read KEY | write KEY HEX | raw-write KEY HEX)...
// Reads and writes keys of MODULE_DIR's profile file with this build's
// private profile calls: write as the module does, under the store's lock;
// raw-write with the platform's call alone. Values pass in and out as hexadecimal, so that no
// console or argument conversion changes a byte. Prints one line per step:
// the value read in hexadecimal, or "ok" / "failed" for a write.
#include <cstdio>
#include <cstring>
#include <string>

#include "profile.h"
#include "winapi.h"

namespace {

bool KeyNamed(const char* name, ProfileKey& key) {
    for (ProfileKey candidate : kProfileWriteOrder) {
        if (std::strcmp(ProfileKeyName(candidate), name) == 0) {
            key = candidate;
            return true;
        }
    }
    return false;
}

std::string FromHex(const char* hex) {
    std::string bytes;
    for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        unsigned value = 0;
        std::sscanf(hex + i, "%2x", &value);
        bytes += static_cast<char>(value);
    }
    return bytes;
}

void PrintHex(const char* text) {
    for (const char* c = text; *c; ++c) std::printf("%02x", static_cast<unsigned char>(*c));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* module_dir = argv[1];
    for (int i = 2; i < argc;) {
        ProfileKey key;
        if (std::strcmp(argv[i], "read") == 0 && i + 1 < argc && KeyNamed(argv[i + 1], key)) {
            PrintHex(ReadProfileValue(module_dir, key).text);
            i += 2;
        } else if (std::strcmp(argv[i], "write") == 0 && i + 2 < argc &&
                   KeyNamed(argv[i + 1], key)) {
            const std::string value = FromHex(argv[i + 2]);
            std::printf("%s\n",
                        WriteProfileValue(module_dir, key, value.c_str()) ? "ok" : "failed");
            i += 3;
        } else if (std::strcmp(argv[i], "raw-write") == 0 && i + 2 < argc &&
                   KeyNamed(argv[i + 1], key)) {
            const std::string value = FromHex(argv[i + 2]);
            PathBuffer path;
            const bool written =
                StorePathIn(module_dir, StoreFile::Profile, path) &&
                WritePrivateProfileStringA("SSL", ProfileKeyName(key), value.c_str(), path.text);
            std::printf("%s\n", written ? "ok" : "failed");
            i += 3;
        } else {
            std::fprintf(stderr, "profile_tool: bad step %s\n", argv[i]);
            return 2;
        }
    }
    return 0;
}
