// The file operations that keep the mailbox whole across a crash or a full
// disk: private creation, syncing, truncation and an anonymous spool file,
// with the platform differences kept in files_posix.cpp and files_win32.cpp.
#pragma once

#include <cstdio>
#include <string>

namespace files {

// Opens the file for appending, created readable and writable by its owner
// only. nullptr on failure.
[[nodiscard]] std::FILE* OpenPrivateForAppend(const std::string& path);

// Makes an existing file readable and writable by its owner only (an older
// host created its mailbox readable by everyone). Does nothing on Win32,
// where the directory's access list governs.
void MakePrivate(const std::string& path);

// A temporary file in the directory, open for writing and reading back,
// private to the owner and gone when closed, or when the process dies.
// nullptr on failure.
[[nodiscard]] std::FILE* OpenAnonymous(const std::string& directory);

// The file's current length, or -1.
[[nodiscard]] long long Length(std::FILE* file);

// Flushes the stream and makes its data durable on the disk.
[[nodiscard]] bool Sync(std::FILE* file);

// Cuts the file back to length and makes that durable.
[[nodiscard]] bool Truncate(std::FILE* file, long long length);

enum class Copy { kDone, kFailed, kUnsupported };
// Appends the first size bytes of from to the end of into (both flushed
// first) inside the system, without passing them through the process.
// kUnsupported when the system cannot do that for these files, with into
// unchanged: the caller copies them itself.
[[nodiscard]] Copy AppendInSystem(std::FILE* from, std::FILE* into, long long size);

// Makes the directory's entries (files made or removed in it) durable.
[[nodiscard]] bool SyncDirectory(const std::string& directory);

// A write that would make a file grow past the process's size limit fails
// instead of ending the process.
void KeepRunningAtFileSizeLimit();

}  // namespace files
