// The three files of one generation: written completely beside the store
// files under temporary names, then put in their place together, so that the
// store changes only when the whole generation succeeded.
#pragma once

#include <openssl/bio.h>

#include <array>
#include <string>

#include "openssl_ptr.h"
#include "store.h"

class StoreWriter {
  public:
    // Creates the store directory when it is missing.
    explicit StoreWriter(const char* module_dir);
    // Closes what is open and removes every file of ours left behind, unless
    // Commit succeeded.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // One file BIO per output file.
    [[nodiscard]] bool CreateBios();
    // Opens the file's temporary name for writing (created or emptied,
    // binary mode); the key's is owner-only from its creation.
    [[nodiscard]] bool Open(StoreFile file);
    BIO* bio(StoreFile file);
    // Completes the file on disk and closes it; false when any of its
    // contents could not be written.
    [[nodiscard]] bool Finish(StoreFile file);
    // Puts the three finished files in place of the store files. On failure
    // every store file is as it was before.
    [[nodiscard]] bool Commit();

  private:
    struct Slot {
        StoreFile file = StoreFile::Key;
        std::string path;  // the store file
        std::string temporary;
        std::string backup;
        BioPtr bio;
        bool has_backup = false;
    };

    Slot& slot(StoreFile file);
    [[nodiscard]] bool MakeBackups();
    void RestoreFrom(std::size_t committed);
    void RemoveLeftovers();

    std::string directory_;
    bool paths_usable_ = true;
    bool committed_ = false;
    // In the order of Commit: nothing reads the request, so it goes first;
    // the key goes last, so that a certificate from an authority
    // (SERVER.CA) still finds its own key until the very last rename.
    std::array<Slot, 3> slots_;
};
