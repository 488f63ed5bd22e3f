/*
 * Builds the full paths of the store's files and tells which of them exist. StoreRelativeName
 * turns a file into its relative name, RelativePathIn joins that to the module directory, and the
 * existence checks run on the joined path. Nothing is cached, so an answer holds only for the
 * moment of the call.
 */
#include <cstring>

#include "hostbase.h"
#include "store.h"
#include "texts.h"

const char* StoreRelativeName(StoreFile file) {
    switch (file) {
        case StoreFile::Directory:
            return texts::kStoreDirectory;
        case StoreFile::Key:
            return texts::kStoreKeyFile;
        case StoreFile::Certificate:
            return texts::kStoreCertificateFile;
        case StoreFile::CaCertificate:
            return texts::kStoreCaCertificateFile;
        case StoreFile::Request:
            return texts::kStoreRequestFile;
        case StoreFile::Profile:
            return texts::kStoreProfileFile;
        case StoreFile::Help:
            return texts::kStoreHelpFile;
    }
    // Reached by a value that no case names.
    return texts::kStoreDirectory;
}

bool StorePathIn(const char* module_dir, StoreFile file, PathBuffer& out) {
    return RelativePathIn(module_dir, StoreRelativeName(file), out);
}

// No separator is inserted, so one of the two parts must bring it. On failure out holds an empty
// string.
bool RelativePathIn(const char* module_dir, const char* relative, PathBuffer& out) {
    const std::size_t dir_length = std::strlen(module_dir);
    const std::size_t relative_length = std::strlen(relative);
    // Never cut: a shortened path would name another file.
    if (dir_length + relative_length > kPathBufferSize - 1) {
        out.text[0] = '\0';
        return false;
    }
    std::memcpy(out.text, module_dir, dir_length);
    // The extra byte is the terminator, for which the check above keeps room.
    std::memcpy(out.text + dir_length, relative, relative_length + 1);
    return true;
}

bool StorePath(StoreFile file, PathBuffer& out) {
    PathBuffer module_dir;
    GetModuleDirectory(module_dir.text);
    return StorePathIn(module_dir.text, file, out);
}

bool StoreFileExists(const char* module_dir, StoreFile file) {
    PathBuffer path;
    // A path too long to build counts as a missing file.
    if (!StorePathIn(module_dir, file, path)) return false;
    return Exist(path.text) != 0;
}

// Certificate is also the answer when neither file exists, so callers must still check for the
// file.
StoreFile CertificateInUse(const char* module_dir) {
    return StoreFileExists(module_dir, StoreFile::CaCertificate) ? StoreFile::CaCertificate
                                                                 : StoreFile::Certificate;
}

bool CertificateInstalled(const char* module_dir) {
    return StoreFileExists(module_dir, StoreFile::Key) &&
           (StoreFileExists(module_dir, StoreFile::Certificate) ||
            StoreFileExists(module_dir, StoreFile::CaCertificate));
}
