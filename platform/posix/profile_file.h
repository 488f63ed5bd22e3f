// Reading a profile file whole, and replacing it atomically.
#pragma once

#include <string>

#include "posix_winapi.h"

enum class ReadOutcome { Read, Missing, Failed };

// The whole file; Missing when it does not exist. On Failed, errno tells why.
[[nodiscard]] ReadOutcome ReadWholeFile(const char* file_name, std::string& bytes);

// Writes the bytes into a new file beside the old one, syncs it and renames
// it over the old one, so that a crash leaves either the old or the new
// file, never a part. A new file gets owner-only permissions (it may hold a
// scrambled pass phrase); a replaced one keeps its own. No directory is
// created. False with the Win32 last error set when the file could not be
// written; the old file is then unchanged and no temporary file remains.
// False as well when the new file is in place but its directory could not
// be synced (posix_durable_file.h): it may not survive a power failure.
// Temporaries left by writers that died are removed first; a live writer's
// is never touched.
[[nodiscard]] bool ReplaceFile(const char* file_name, const std::string& bytes);
