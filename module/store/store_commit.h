// The store's one owner of change: its lock, the commit record and its
// format, repair (roll forward or back) and start-up's read guard. A
// generation only produces its new files here and hands them over: they are
// written completely beside the store files under temporary names, then put
// in their place together, so that the store changes only when the whole
// generation succeeded, also when the process dies at any point of it. The
// profile values that unlock the new key (HostName, ProfileData) are one of
// those files, so that the profile's pass phrase always opens the store's key.
//
// The commit: the temporaries are complete and on the disk; the current
// files get a second name as backups; one commit record, itself written
// under a temporary name, synced and renamed into place, names the
// generation, its temporaries and backups and the contents of its files.
// From that rename on the generation counts as made: the renames that
// follow are finished by whoever finds the record. Before it, the
// generation counts as never made: whoever finds its files removes them,
// knowing them from the notes in the lock file. A commit that fails midway
// (a rename refused) turns its record into an undo record first, and
// whoever finds that puts the backups back. A backup goes only once the
// file it stands in for is in place.
//
// Nothing else in the store directory is ever touched: a name that an
// administrator's file holds (SERVER.KEY.old, say) is left to it, and the
// generation takes a name that carries its own id instead.
#pragma once

#include <openssl/bio.h>

#include <array>
#include <string>
#include <vector>

#include "openssl_ptr.h"
#include "store.h"
#include "store_files.h"

// How long start-up, a generation and a profile write wait for another
// process's generation or profile write to finish with the store.
inline constexpr int kStoreLockWaitMs = 5000;

// The store's own names: the files a commit may change, the names their
// temporaries and backups take when those are free, the records and the
// lock file.
struct StoreNames {
    struct File {
        StoreFile file = StoreFile::Key;
        std::string name;  // the store file's own name, as the record gives it
        std::string path;
        std::string temporary;
        std::string backup;
    };
    explicit StoreNames(const char* module_dir);
    // The path of a name in the store directory.
    std::string PathOf(const std::string& name) const;
    bool usable = true;  // false when a path would exceed 259 characters
    std::string module_dir;
    std::string directory;
    std::string record;
    std::string record_temporary;
    std::string undo_record;
    std::string lock;
    // In the order of the commit: nothing reads the request, so it goes
    // first; the key goes after the certificates, so that a certificate from
    // an authority (SERVER.CA) still finds its own key until the last of
    // them; the profile, when it takes part, last.
    std::array<File, 3> files;
    File profile;
};

// Finishes or undoes what a generation that is no longer running left in
// the store; the caller holds the store's lock. False when something could
// not be put right (what is left stays for the next repair).
[[nodiscard]] bool RepairStore(const StoreNames& names, StoreLock& lock);

// A hold on the store: waits up to kStoreLockWaitMs for a live generation
// or profile write in another process, repairs the store, and keeps writers
// out until destroyed.
class StoreGuard {
  public:
    explicit StoreGuard(const char* module_dir);
    StoreGuard(const StoreGuard&) = delete;
    StoreGuard& operator=(const StoreGuard&) = delete;
    // The lock is held and the store is repaired.
    bool ready() const { return ready_; }
    // No lock can be had here at all: no store directory, one not
    // writable, or one whose own names do not fit the path limit. No
    // generation can run in such a store either.
    bool unguarded() const { return unguarded_; }

  private:
    StoreLock lock_;
    bool ready_ = false;
    bool unguarded_ = false;
};

// Start-up's hold while it reads the store. Past the wait, or where no lock
// can be made (no store directory, or one not writable), the store is read
// as it stands without repair.
using StoreReadGuard = StoreGuard;

class StoreCommit {
  public:
    // Creates the store directory when it is missing.
    explicit StoreCommit(const char* module_dir);
    // Closes what is open and removes every file of ours left behind, unless
    // the commit record has been written; releases the store.
    ~StoreCommit();
    StoreCommit(const StoreCommit&) = delete;
    StoreCommit& operator=(const StoreCommit&) = delete;

    // What is to unlock the new key: the profile takes part in the commit,
    // with HostName set to host_name and ProfileData to the pass phrase
    // scrambled under the host name as the profile gives it back.
    void CommitKeyUnlock(const char* host_name, const char* pass_phrase);

    // One file BIO per output file.
    [[nodiscard]] bool CreateBios();
    // Opens the file's temporary for writing (created or emptied, binary
    // mode); the key's is owner-only from its creation. The first one takes
    // the store's lock and repairs what a dead generation left.
    [[nodiscard]] bool Open(StoreFile file);
    BIO* bio(StoreFile file);
    // Completes the file on disk and closes it; false when any of its
    // contents could not be written.
    [[nodiscard]] bool Finish(StoreFile file);
    // Puts the finished files in place of the store files. On failure every
    // store file is as it was before, or will be after the next repair. True
    // also when a rename failed but the commit record could not be
    // withdrawn: the generation is then made, and the next repair (before
    // the store is read) finishes it.
    [[nodiscard]] bool Commit();

  private:
    struct Slot {
        const StoreNames::File* names = nullptr;
        BioPtr bio;
        std::string temporary;  // the name taken, in the store directory
        std::string backup;     // empty: none made
    };

    [[nodiscard]] bool TakeStore();
    [[nodiscard]] bool TakeName(const std::string& plain, const char* suffix, std::string& name);
    [[nodiscard]] bool WriteProfileTemporary();
    [[nodiscard]] bool MakeBackups();
    [[nodiscard]] bool WriteRecord();
    [[nodiscard]] bool Undo();
    void RemoveLeftovers();

    StoreNames names_;
    StoreLock lock_;
    std::string generation_;
    bool recorded_ = false;  // the commit record is in place: no cleanup here
    std::string record_text_;
    bool with_profile_ = false;
    std::string host_name_;
    std::string pass_phrase_;
    std::vector<Slot> slots_;  // in the order of the commit
};
