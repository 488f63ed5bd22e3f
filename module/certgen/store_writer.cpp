#include "store_writer.h"

#include <cstdio>

#include "store_files.h"
#include "texts.h"
#include "winapi.h"

namespace {

std::string PathOf(const char* module_dir, StoreFile file, bool& usable) {
    PathBuffer path;
    if (!StorePathIn(module_dir, file, path)) {
        usable = false;
        return {};
    }
    return path.text;
}

}  // namespace

StoreWriter::StoreWriter(const char* module_dir) {
    constexpr StoreFile kCommitOrder[] = {StoreFile::Request, StoreFile::Certificate,
                                          StoreFile::Key};
    directory_ = PathOf(module_dir, StoreFile::Directory, paths_usable_);
    // An existing directory is fine; any other trouble shows when the files
    // are opened.
    if (!directory_.empty()) (void)CreateDirectoryA(directory_.c_str(), nullptr);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& each = slots_[i];
        each.file = kCommitOrder[i];
        each.path = PathOf(module_dir, each.file, paths_usable_);
        each.temporary = each.path + texts::kGenNewSuffix;
        each.backup = each.path + texts::kGenOldSuffix;
    }
}

StoreWriter::~StoreWriter() {
    // Closed first: Win32 removes no open file.
    for (auto& each : slots_) each.bio.reset();
    // Without usable paths no file of ours was made, and the names would be
    // relative ones.
    if (!committed_ && paths_usable_) RemoveLeftovers();
}

StoreWriter::Slot& StoreWriter::slot(StoreFile file) {
    for (auto& each : slots_)
        if (each.file == file) return each;
    return slots_.back();
}

BIO* StoreWriter::bio(StoreFile file) {
    return slot(file).bio.get();
}

bool StoreWriter::CreateBios() {
    for (auto& each : slots_) {
        each.bio.reset(BIO_new(BIO_s_file()));
        if (!each.bio) return false;
    }
    return true;
}

bool StoreWriter::Open(StoreFile file) {
    Slot& target = slot(file);
    if (!paths_usable_ || !target.bio) return false;
    // A name left by a generation that died midway is ours to take.
    if (!RemoveStoreFile(target.temporary.c_str())) return false;
    if (file == StoreFile::Key && !CreatePrivateFile(target.temporary.c_str())) return false;
    return BIO_write_filename(target.bio.get(), target.temporary.data()) > 0;
}

bool StoreWriter::Finish(StoreFile file) {
    Slot& target = slot(file);
    BIO* bio = target.bio.get();
    std::FILE* stream = nullptr;
    if (bio == nullptr || BIO_flush(bio) <= 0 || BIO_get_fp(bio, &stream) <= 0 || !stream)
        return false;
    if (!SyncFile(stream)) return false;
    // Closed here rather than by BIO_free, which would not report a failure.
    BIO_set_close(bio, BIO_NOCLOSE);
    target.bio.reset();
    return std::fclose(stream) == 0;
}

bool StoreWriter::MakeBackups() {
    for (auto& each : slots_) {
        if (!RemoveStoreFile(each.backup.c_str())) return false;
        switch (BackupStoreFile(each.path.c_str(), each.backup.c_str())) {
            case BackupResult::Made:
                each.has_backup = true;
                break;
            case BackupResult::NoFile:
                break;
            case BackupResult::Failed:
                return false;
        }
    }
    return true;
}

bool StoreWriter::Commit() {
    for (auto& each : slots_)
        if (each.bio) return false;  // not finished
    if (!MakeBackups()) return false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!ReplaceStoreFile(slots_[i].temporary.c_str(), slots_[i].path.c_str())) {
            RestoreFrom(i);
            return false;
        }
    }
    SyncDirectory(directory_.c_str());
    committed_ = true;
    for (auto& each : slots_)
        if (each.has_backup) (void)RemoveStoreFile(each.backup.c_str());
    return true;
}

void StoreWriter::RestoreFrom(std::size_t committed) {
    while (committed-- > 0) {
        Slot& each = slots_[committed];
        if (each.has_backup) {
            each.has_backup = !ReplaceStoreFile(each.backup.c_str(), each.path.c_str());
        } else {
            (void)RemoveStoreFile(each.path.c_str());
        }
    }
}

void StoreWriter::RemoveLeftovers() {
    for (auto& each : slots_) {
        (void)RemoveStoreFile(each.temporary.c_str());
        if (each.has_backup) (void)RemoveStoreFile(each.backup.c_str());
    }
}
