// The file operations a generation needs beyond OpenSSL's file BIOs, one
// implementation per platform.
#pragma once

#include <cstdio>

// Removes a file of ours; true when it is gone, also when it never existed.
[[nodiscard]] bool RemoveStoreFile(const char* path);

// Creates the file empty and readable by its owner only (on POSIX mode 0600
// from the start; Win32 leaves it to the store directory's ACL). Fails when
// the name is taken.
[[nodiscard]] bool CreatePrivateFile(const char* path);

// Writes what the C library holds for the file through to the disk, so that
// a rename after it never exposes a file whose contents are still missing.
[[nodiscard]] bool SyncFile(std::FILE* file);

enum class BackupResult { Made, NoFile, Failed };

// Keeps the current contents of path under backup without moving path away
// (a hard link on POSIX, a copy on Win32). Anything but a regular file fails.
[[nodiscard]] BackupResult BackupStoreFile(const char* path, const char* backup);

// Puts source in place of target in one step, replacing target.
[[nodiscard]] bool ReplaceStoreFile(const char* source, const char* target);

// Makes the renames in directory durable (POSIX); nothing on Win32.
void SyncDirectory(const char* directory);

// Seeds OpenSSL's generator from the screen where OpenSSL still offers it
// (Win32); elsewhere OpenSSL's own seeding serves.
void SeedRandomFromScreen();
