// Making files durable on POSIX: the one helper with which the module's
// store, the platform's profile writer and the sample host put files on the
// disk so that they survive a crash or a power failure.
//
// The contract, the same for every caller:
// - A file's contents are durable once DurableSyncFile succeeded on it.
// - A name made, replaced or removed in a directory is durable once
//   DurableSyncDirectory succeeded on that directory.
// - DurableWriteNew makes a temporary: created (never an existing name),
//   written whole and synced; on failure nothing of it remains.
// - DurableReplace puts a synced temporary in place of its target and syncs
//   the directory.
// - A failed directory sync: what was asked has happened and every process
//   sees it, but a power failure may undo it. The call then reports failure
//   (errno tells why) and the caller goes on to no step that relies on it
//   being durable (no success reported, no record or backup removed on its
//   strength); whether it undoes what is visible is the caller's choice.
// - EINTR is retried; every other failure gives 0 with errno set.
#pragma once

#include <cstddef>

#include "posix_winapi.h"

// Syncs an open file's data to the disk. 1 or 0.
WINPLAT_API int DurableSyncFile(int fd);

// Syncs the directory's entries to the disk. 1 or 0.
WINPLAT_API int DurableSyncDirectory(const char* directory);

// Creates path with the given mode (it must not exist), writes size bytes
// and syncs them. 1, or 0 with path removed again.
WINPLAT_API int DurableWriteNew(const char* path, const void* bytes, std::size_t size,
                                unsigned mode);

enum DurableReplaceResult {
    kDurableNotReplaced = 0,  // target unchanged
    kDurableReplaced = 1,     // target replaced, durably
    kDurableNotSynced = 2,    // target replaced, but the directory sync failed
};

// Renames the synced temporary over target (same directory) and syncs the
// directory.
WINPLAT_API DurableReplaceResult DurableReplace(const char* temporary, const char* target,
                                                const char* directory);
