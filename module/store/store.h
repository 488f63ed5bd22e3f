// The certificate store beside the module file: the module directory, the
// store paths, the two rules over the store files, and the profile file.
#pragma once

#include <cstddef>

inline constexpr std::size_t kPathBufferSize = 260;    // MAX_PATH, terminator included
inline constexpr std::size_t kProfileValueSize = 250;  // at most 249 characters read

struct PathBuffer {
    char text[kPathBufferSize];
};

enum class StoreFile { Directory, Key, Certificate, CaCertificate, Request, Profile, Help };

// GetModuleDirectory: the directory of the module's own file, ending in its
// separator (empty when the file name holds none), into a 260-char buffer.
// A file name cut by the 260-character limit stays as cut (259 characters),
// so that no store path fits after it: cutting it to its last separator
// could name a parent directory.
void GetModuleDirectory(char* buffer);

// Cuts a full file name after its last separator, else to the empty text.
// In place. On Win32 the last backslash wins, else the last forward slash;
// on POSIX only the forward slash separates.
void CutToDirectory(char* file_name);

// The relative name of a store file ("SSL\SERVER.KEY" on Win32,
// "SSL/SERVER.KEY" elsewhere).
const char* StoreRelativeName(StoreFile file);

// module_dir followed directly by the file's relative name. False when the
// whole would exceed 259 characters: such a path is unusable (a missing file
// to readers, a failed write to writers), never cut into another path.
[[nodiscard]] bool StorePathIn(const char* module_dir, StoreFile file, PathBuffer& out);
// The same for any relative name inside the module directory.
[[nodiscard]] bool RelativePathIn(const char* module_dir, const char* relative, PathBuffer& out);
[[nodiscard]] bool StorePath(StoreFile file, PathBuffer& out);

// Whether a store file exists, asked of the host with Exist; an unusable
// path does not exist.
bool StoreFileExists(const char* module_dir, StoreFile file);

// Certificate in use: SERVER.CA when it exists, else SERVER.CRT.
StoreFile CertificateInUse(const char* module_dir);

// Installed: SERVER.KEY exists and SERVER.CA or SERVER.CRT exists, asked in
// the order KEY, CRT, CA and stopping as soon as the answer is known.
bool CertificateInstalled(const char* module_dir);
