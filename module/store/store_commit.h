// The store's one owner of change: its lock, the commit record and its
// format, repair (roll forward or back) and start-up's read guard. A
// generation only produces its new files here and hands them over: they are
// written completely beside the store files under temporary names, then put
// in their place together, so that the store changes only when the whole
// generation succeeded, also when the process dies at any point of it.
//
// The commit: the temporaries are complete and on the disk; the current
// files get a second name as backups; one commit record, itself written
// under a temporary name, synced and renamed into place, names the
// generation and the contents of its files. From that rename on the
// generation counts as made: the renames that follow are finished by
// whoever finds the record. Before it, the generation counts as never made:
// whoever finds its files removes them. A commit that fails midway (a rename
// refused) turns its record into an undo record first, and whoever finds
// that puts the backups back. A backup goes only once the file it stands in
// for is in place.
#pragma once

#include <openssl/bio.h>

#include <array>
#include <string>

#include "openssl_ptr.h"
#include "store.h"
#include "store_files.h"

// How long start-up and a generation wait for another process's generation
// to finish with the store.
inline constexpr int kStoreLockWaitMs = 5000;

// The store's own names: the three files, their temporaries and backups,
// the records and the lock file.
struct StoreNames {
    struct File {
        StoreFile file = StoreFile::Key;
        std::string name;  // the store file's own name, as the record gives it
        std::string path;
        std::string temporary;
        std::string backup;
    };
    explicit StoreNames(const char* module_dir);
    bool usable = true;  // false when a path would exceed 259 characters
    std::string directory;
    std::string record;
    std::string record_temporary;
    std::string undo_record;
    std::string lock;
    // In the order of the commit: nothing reads the request, so it goes
    // first; the key goes last, so that a certificate from an authority
    // (SERVER.CA) still finds its own key until the very last rename.
    std::array<File, 3> files;
};

// Finishes or undoes what a generation that is no longer running left in
// the store; the caller holds the store's lock. False when something could
// not be put right (what is left stays for the next repair).
[[nodiscard]] bool RepairStore(const StoreNames& names);

// Start-up's hold on the store while it reads it: waits up to
// kStoreLockWaitMs for a live generation in another process, repairs the
// store, and keeps writers out until destroyed. Past the wait, or where no
// lock can be made (no store directory, or one not writable), the store is
// read as it stands without repair.
class StoreReadGuard {
  public:
    explicit StoreReadGuard(const char* module_dir);
    StoreReadGuard(const StoreReadGuard&) = delete;
    StoreReadGuard& operator=(const StoreReadGuard&) = delete;

  private:
    StoreLock lock_;
};

class StoreCommit {
  public:
    // Creates the store directory when it is missing.
    explicit StoreCommit(const char* module_dir);
    // Closes what is open and removes every file of ours left behind, unless
    // the commit record has been written; releases the store.
    ~StoreCommit();
    StoreCommit(const StoreCommit&) = delete;
    StoreCommit& operator=(const StoreCommit&) = delete;

    // One file BIO per output file.
    [[nodiscard]] bool CreateBios();
    // Opens the file's temporary name for writing (created or emptied,
    // binary mode); the key's is owner-only from its creation. The first
    // one takes the store's lock and repairs what a dead generation left.
    [[nodiscard]] bool Open(StoreFile file);
    BIO* bio(StoreFile file);
    // Completes the file on disk and closes it; false when any of its
    // contents could not be written.
    [[nodiscard]] bool Finish(StoreFile file);
    // Puts the three finished files in place of the store files. On failure
    // every store file is as it was before, or will be after the next
    // repair. True also when a rename failed but the commit record could not
    // be withdrawn: the generation is then made, and the next repair (before
    // the store is read) finishes it.
    [[nodiscard]] bool Commit();

  private:
    struct Slot {
        BioPtr bio;
        bool has_backup = false;
    };

    std::size_t index(StoreFile file) const;
    [[nodiscard]] bool MakeBackups();
    [[nodiscard]] bool WriteRecord();
    [[nodiscard]] bool Undo();
    void RemoveLeftovers();

    StoreNames names_;
    StoreLock lock_;
    bool recorded_ = false;  // the commit record is in place: no cleanup here
    std::array<Slot, 3> slots_;
};
