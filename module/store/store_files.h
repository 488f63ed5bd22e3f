// The file operations the store's commit and repair need beyond OpenSSL's
// file BIOs, one implementation per platform.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "lock_handle.h"

// Removes a file of ours; true when it is gone, also when it never existed.
[[nodiscard]] bool RemoveStoreFile(const char* path);

// Creates the file empty and readable by its owner only (on POSIX mode 0600
// from the start; Win32 leaves it to the store directory's ACL). Fails when
// the name is taken.
[[nodiscard]] bool CreatePrivateFile(const char* path);

// Creates the file empty for a store file anyone may read (a certificate,
// a request): on POSIX mode 0644 from the start, so that no umask makes it
// writable by others; Win32 leaves it to the store directory's ACL. Fails
// when the name is taken.
[[nodiscard]] bool CreatePublicFile(const char* path);

// Writes what the C library holds for the file through to the disk, so that
// a rename after it never exposes a file whose contents are still missing.
[[nodiscard]] bool SyncFile(std::FILE* file);

// Writes what the system holds for the named file through to the disk.
[[nodiscard]] bool SyncStoreFile(const char* path);

enum class BackupResult { Made, NoFile, Failed };

// Keeps the current contents of path under backup without moving path away
// (a hard link on POSIX, a copy written through to the disk on Win32).
// Anything but a regular file fails.
[[nodiscard]] BackupResult BackupStoreFile(const char* path, const char* backup);

// Puts source in place of target in one step, replacing target.
[[nodiscard]] bool ReplaceStoreFile(const char* source, const char* target);

// Makes the renames and removals in directory durable (POSIX; Win32's are
// written through). False when that failed: what was done stays visible but
// may not survive a power failure, so nothing that relies on it may follow.
[[nodiscard]] bool SyncDirectory(const char* directory);

// Whether a name exists at all (file, directory or anything else).
[[nodiscard]] bool StoreNameExists(const char* path);

enum class ReadResult { Read, Missing, Failed };

// A small file whole, in binary.
[[nodiscard]] ReadResult ReadStoreFile(const char* path, std::string& bytes);

// Creates path (which must not exist), writes bytes and syncs them to the
// disk. Owner-only like CreatePrivateFile.
[[nodiscard]] bool WriteNewStoreFile(const char* path, const std::string& bytes);

// The writer's claim on the store: an exclusive lock on a lock file of its
// own in the store directory, held from a generation's first temporary file
// to the end of its commit, and by start-up while it repairs and reads the
// store. The system releases it when its holder dies, so a lock that cannot
// be had always belongs to a live process.
//
// The lock file also holds the holder's notes: the name of each file it is
// about to make in the store, written through to the disk before the file
// is made. They outlive a holder that dies, so that the next holder removes
// exactly what the dead one made and nothing else. The lock file goes when
// the lock is released with no notes left; otherwise it stays, unlocked, for
// the next holder to read.
class StoreLock {
  public:
    enum class Result { Held, Busy, Unavailable };
    StoreLock() = default;
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    // Tries for up to wait_ms milliseconds. Unavailable when the lock file
    // cannot be made at all (no store directory, or one not writable).
    Result Acquire(const char* path, int wait_ms);
    void Release();
    bool held() const { return held_; }

    // The names noted: those a holder before left (read when the lock was
    // taken), then this holder's own.
    const std::vector<std::string>& notes() const { return notes_; }
    bool Noted(const std::string& name) const;
    // Adds a name and writes it through; false when it could not be kept.
    [[nodiscard]] bool Note(const std::string& name);
    // Forgets every note, on the disk as well.
    [[nodiscard]] bool ClearNotes();

  private:
    [[nodiscard]] bool ReadNotes();
    [[nodiscard]] bool AppendNote(const std::string& name);
    [[nodiscard]] bool TruncateNotes();

    std::string path_;
    bool held_ = false;
    std::vector<std::string> notes_;
    LockHandle handle_ = kNoLockHandle;  // store/<platform>/lock_handle.h
};

// The lock file's notes as text: one name per line. False when a line
// names anything but a file of the store directory.
[[nodiscard]] bool ParseNotes(const std::string& text, std::vector<std::string>& notes);

// For tests only: called before every rename, backup (link or copy) and
// removal of a store file with the name it changes; a hook that returns
// false makes that call fail as if the platform had refused it. A hook may
// also end the process there, as a crash would.
enum class StoreCall { Rename, Backup, Remove };
using StoreFileHook = bool (*)(StoreCall call, const char* path);
void SetStoreFileHook(StoreFileHook hook);
// Whether the hook (if any) lets the call go ahead.
[[nodiscard]] bool StoreCallAllowed(StoreCall call, const char* path);
