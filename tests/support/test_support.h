// What the tests share: temporary directories, a sample host directory whose
// string table and logs a test controls, and fresh copies of the module
// loaded through the platform's loader over their own store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "winapi.h"

namespace testing_support {

namespace fs = std::filesystem;

// The directory of the running test program, ending in a separator.
std::string ProgramDirectory();

// The platform's separator inside store names.
char Separator();

// Reads a whole file as bytes; empty when it is missing.
std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);
// A text file's lines without their line ends (CRLF or LF); empty when the
// file is missing.
std::vector<std::string> ReadLines(const fs::path& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of its scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    // The directory as text, ending in the platform's separator.
    std::string dir() const;

  private:
    fs::path path_;
};

// A sample host directory: the shipped string table copied in, hostbase
// pointed at it, debug lines recorded. Restores hostbase's default on exit.
class HostDir {
  public:
    HostDir();
    ~HostDir();
    const fs::path& path() const { return temp_.path(); }
    // Sets or replaces one string id in the table ("" empties it).
    void SetString(int id, const std::string& text);
    void SetDebug(bool enabled);
    std::vector<std::string> LogLines() const;
    std::vector<std::string> DebugLines() const;
    void ClearLogs();

  private:
    TempDir temp_;
};

// A copy of the module file in its own temporary directory, so that its
// module directory (and with it its store) is that directory. Load() goes
// through the platform's loader, so start-up runs as for a host.
class ModuleCopy {
  public:
    ModuleCopy();
    // A copy of another module file of the build (in the program's
    // directory), such as a test's own build of the module's code.
    explicit ModuleCopy(const std::string& file_name);
    ~ModuleCopy();
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;
    // The module directory, ending in its separator.
    std::string dir() const { return temp_.dir(); }
    // The store directory SSL inside it (created on demand by the caller).
    fs::path store() const { return temp_.path() / "SSL"; }
    // True when the load (and so start-up) succeeded.
    bool Load();
    void Unload();
    bool loaded() const { return module_ != nullptr; }
    HMODULE handle() const { return module_; }
    template <typename Fn>
    Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

  private:
    TempDir temp_;
    std::string file_name_;
    HMODULE module_ = nullptr;
};

// A code as the host's log shows it through "%X": upper-case hexadecimal,
// no prefix, no leading zeros. The tests' own, so that a fault in the
// module's formatting shows.
std::string UpperHex(uint32_t code);

// The module file's name in the build ("seclayer.dll" or "libseclayer.so").
std::string ModuleFileName();

}  // namespace testing_support
