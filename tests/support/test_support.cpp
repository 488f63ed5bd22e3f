/*
 * Sets up and clears away the files, host settings and loaded modules that tests work on. TempDir
 * owns a directory on disk, and both HostDir and ModuleCopy hold one as a member. Their destructor
 * bodies run before that member is destroyed, so hostbase is pointed elsewhere and the module
 * unloaded before the files go. ProgramDirectory is where the string table and module files are
 * copied from, so the build must place them beside the test program.
 */
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "hostbase_sample.h"

namespace testing_support {

std::string ProgramDirectory() {
    char buffer[4096] = {};
    // A null module means the running program. If the call fails, the zeroed buffer leaves an
    // empty directory name.
    GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    std::string name(buffer);
    auto cut = name.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

char Separator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string ModuleFileName() {
#ifdef _WIN32
    return "seclayer.dll";
#else
    return "libseclayer.so";
#endif
}

std::string UpperHex(uint32_t code) {
    const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The body runs before the test so that 0 gives "0". For 26, the first pass puts down A (26 %
    // 16 = 10) and the second puts 1 before it: "1A".
    do {
        text.insert(text.begin(), digits[code % 16]);
        code /= 16;
    } while (code != 0);
    return text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Parent directories are not created here; a missing one makes the open fail and ends in this
    // exception.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    auto base = fs::temp_directory_path();
    for (;;) {
        auto name = "seclayer-test-" + std::to_string(random()) + "-" + std::to_string(counter++);
        path_ = base / name;
        // create_directory returns false for a name already taken, so an existing directory is
        // never adopted and the next name is tried. Other errors throw.
        if (fs::create_directory(path_)) break;
    }
}

namespace {

// The suite's runs keep every log a test wrote, so that they can be
// searched afterwards (for pass phrases): with SECLAYER_KEEP_LOGS naming a
// directory, each .log file goes there before its directory is removed.
void KeepLogs(const fs::path& directory) {
    const char* keep = std::getenv("SECLAYER_KEEP_LOGS");
    if (keep == nullptr || *keep == '\0') return;
    std::error_code ignored;
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (auto& entry : fs::recursive_directory_iterator(directory, ignored)) {
        if (!entry.is_regular_file(ignored) || entry.path().extension() != ".log") continue;
        // The random number and counter keep logs of the same name from different directories or
        // test processes apart.
        fs::path kept =
            fs::path(keep) / (std::to_string(random()) + "-" + std::to_string(counter++) + "-" +
                              entry.path().filename().string());
        // The target directory must already exist, as nothing here creates it; a failed copy is
        // silently dropped.
        fs::copy_file(entry.path(), kept, ignored);
    }
}

}  // namespace

TempDir::~TempDir() {
    KeepLogs(path_);
    std::error_code ignored;
    // A test may have taken permissions away, which would block the removal. The top directory
    // comes first because it must be readable to be walked; each subdirectory is then opened up
    // before the iterator descends into it.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string TempDir::dir() const {
    return path_.string() + Separator();
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the CR of a CRLF in place, so one is dropped here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

HostDir::HostDir() {
    fs::copy_file(ProgramDirectory() + kHostStringsFile, temp_.path() / kHostStringsFile);
    HostbaseSetDirectory(temp_.dir().c_str());
    HostbaseSetDebug(1);
}

HostDir::~HostDir() {
    // Runs while the directory still exists, since temp_ is destroyed only after this body.
    HostbaseSetDirectory(nullptr);
    HostbaseSetDebug(0);
}

void HostDir::SetString(int id, const std::string& text) {
    auto file = temp_.path() / kHostStringsFile;
    // The "=" belongs to the match: for id 12 the prefix "12=" does not hit a line starting
    // "120=".
    std::string prefix = std::to_string(id) + "=";
    std::string out;
    bool replaced = false;
    for (auto& line : ReadLines(file)) {
        if (line.rfind(prefix, 0) == 0) {
            out += prefix + text + "\n";
            replaced = true;
        } else {
            out += line + "\n";
        }
    }
    if (!replaced) out += prefix + text + "\n";
    // The whole table is rewritten, with LF line ends even where it had CRLF.
    WriteFile(file, out);
}

void HostDir::SetDebug(bool enabled) {
    HostbaseSetDebug(enabled ? 1 : 0);
}

std::vector<std::string> HostDir::LogLines() const {
    return ReadLines(temp_.path() / kHostLogFile);
}

std::vector<std::string> HostDir::DebugLines() const {
    return ReadLines(temp_.path() / kHostDebugLogFile);
}

void HostDir::ClearLogs() {
    // Emptied, not removed: the hostbase holds its log files open and
    // looks for a removed one only once a second, so lines written right
    // after a removal would still go to the removed file.
    std::error_code ignored;
    for (const char* name : {kHostLogFile, kHostDebugLogFile})
        if (fs::exists(temp_.path() / name, ignored))
            fs::resize_file(temp_.path() / name, 0, ignored);
}

ModuleCopy::ModuleCopy() : ModuleCopy(ModuleFileName()) {}

ModuleCopy::ModuleCopy(const std::string& file_name) : file_name_(file_name) {
    // A separate path makes the loader treat this as a module of its own, with its own globals,
    // rather than hand back one already loaded.
    fs::copy_file(ProgramDirectory() + file_name_, temp_.path() / file_name_);
}

ModuleCopy::~ModuleCopy() {
    // Win32 refuses to delete the file of a loaded module, so it must be unloaded before temp_
    // removes the directory.
    Unload();
}

bool ModuleCopy::Load() {
    // A second load would add a loader reference that the single FreeLibrary in Unload could not
    // release.
    if (module_) return true;
    module_ = LoadLibraryA((temp_.path() / file_name_).string().c_str());
    return module_ != nullptr;
}

void ModuleCopy::Unload() {
    if (module_) FreeLibrary(module_);
    // Clearing the handle makes a repeated Unload harmless and lets Load open the same copy again.
    module_ = nullptr;
}

}  // namespace testing_support
