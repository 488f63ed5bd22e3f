#include "store_writer.h"

#include <openssl/rand.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "texts.h"
#include "winapi.h"

namespace {

constexpr StoreFile kCommitOrder[] = {StoreFile::Request, StoreFile::Certificate, StoreFile::Key};

std::string PathOf(const char* module_dir, const char* relative, bool& usable) {
    PathBuffer path;
    if (!RelativePathIn(module_dir, relative, path)) {
        usable = false;
        return {};
    }
    return path.text;
}

// The store file's own name: its relative name after the store directory.
std::string BaseName(StoreFile file) {
    const char* relative = StoreRelativeName(file);
    return relative + std::strlen(texts::kStoreDirectory) + 1;
}

// Identifies a file's contents in the record: its size and FNV-1a. It tells
// a generation's own files from others, nothing more; it needs no OpenSSL,
// which start-up initialises only after the repair.
struct Contents {
    std::size_t size = 0;
    std::uint64_t checksum = 0;
    bool operator==(const Contents& other) const {
        return size == other.size && checksum == other.checksum;
    }
};

Contents ContentsOf(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return {bytes.size(), hash};
}

[[nodiscard]] bool ContentsOfFile(const std::string& path, Contents& contents) {
    std::string bytes;
    if (ReadStoreFile(path.c_str(), bytes) != ReadResult::Read) return false;
    contents = ContentsOf(bytes);
    return true;
}

struct Record {
    std::string generation;
    std::array<Contents, 3> files;  // in the order of StoreNames::files
};

std::string FormatRecord(const StoreNames& names, const Record& record) {
    std::string text = std::string(texts::kRecordGeneration) + " " + record.generation + "\n";
    for (std::size_t i = 0; i < names.files.size(); ++i) {
        char line[128];
        std::snprintf(line, sizeof line, " %zu %016" PRIx64 "\n", record.files[i].size,
                      record.files[i].checksum);
        text += names.files[i].name + line;
    }
    text += texts::kRecordEnd;
    text += "\n";
    return text;
}

// A record that does not parse, or names other files, is never acted on.
[[nodiscard]] bool ParseRecord(const StoreNames& names, const std::string& text, Record& record) {
    std::istringstream in(text);
    std::string word;
    if (!(in >> word) || word != texts::kRecordGeneration || !(in >> record.generation))
        return false;
    for (std::size_t i = 0; i < names.files.size(); ++i) {
        std::string name, checksum;
        if (!(in >> name >> record.files[i].size >> checksum) || name != names.files[i].name ||
            checksum.size() != 16)
            return false;
        record.files[i].checksum = std::strtoull(checksum.c_str(), nullptr, 16);
    }
    return static_cast<bool>(in >> word) && word == texts::kRecordEnd;
}

[[nodiscard]] bool ReadRecord(const StoreNames& names, const std::string& path, Record& record) {
    std::string text;
    return ReadStoreFile(path.c_str(), text) == ReadResult::Read &&
           ParseRecord(names, text, record);
}

// Removes a record: the decision it holds is made void on the disk.
[[nodiscard]] bool RemoveDurably(const StoreNames& names, const std::string& path) {
    if (!RemoveStoreFile(path.c_str())) return false;
    SyncDirectory(names.directory.c_str());
    return true;
}

// The record is there: the generation counts as made. Each file not yet in
// place goes in place; then the backups go, then the record.
[[nodiscard]] bool RollForward(const StoreNames& names, const Record& record) {
    for (std::size_t i = 0; i < names.files.size(); ++i) {
        const auto& each = names.files[i];
        if (!StoreNameExists(each.temporary.c_str())) continue;  // in place already
        Contents contents;
        if (!ContentsOfFile(each.temporary, contents) || !(contents == record.files[i]))
            return false;
        if (!ReplaceStoreFile(each.temporary.c_str(), each.path.c_str())) return false;
    }
    SyncDirectory(names.directory.c_str());
    for (const auto& each : names.files)
        if (!RemoveStoreFile(each.backup.c_str())) return false;
    return RemoveDurably(names, names.record);
}

[[nodiscard]] bool SameContents(const std::string& a, const std::string& b) {
    std::string first, second;
    return ReadStoreFile(a.c_str(), first) == ReadResult::Read &&
           ReadStoreFile(b.c_str(), second) == ReadResult::Read && first == second;
}

// The undo record is there: each file the generation replaced gets its
// backup back, a file it made where there was none goes, and so do the
// temporaries; then the record. A file it never reached keeps its place and
// loses only its backup. Every file is tried, also after one has failed;
// what failed stays, with the record, for the next repair.
[[nodiscard]] bool RollBack(const StoreNames& names, const Record& record) {
    bool whole = true;
    for (std::size_t i = names.files.size(); i-- > 0;) {
        const auto& each = names.files[i];
        if (StoreNameExists(each.backup.c_str())) {
            const bool in_place = SameContents(each.backup, each.path) ||
                                  ReplaceStoreFile(each.backup.c_str(), each.path.c_str());
            // A backup that was a second name of the file it restored
            // outlives the rename.
            whole = in_place && RemoveStoreFile(each.backup.c_str()) && whole;
        } else {
            Contents contents;
            if (ContentsOfFile(each.path, contents) && contents == record.files[i])
                whole = RemoveStoreFile(each.path.c_str()) && whole;
        }
        whole = RemoveStoreFile(each.temporary.c_str()) && whole;
    }
    SyncDirectory(names.directory.c_str());
    return whole && RemoveDurably(names, names.undo_record);
}

// No record: nothing of the generation reached the store files, whose
// backups are second copies of them.
[[nodiscard]] bool RemoveUnrecorded(const StoreNames& names) {
    bool removed = true;
    for (const auto& each : names.files) {
        removed = RemoveStoreFile(each.temporary.c_str()) && removed;
        removed = RemoveStoreFile(each.backup.c_str()) && removed;
    }
    return removed;
}

std::string NewGenerationId() {
    unsigned char bytes[16] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "0";
    std::string id;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    return id;
}

}  // namespace

StoreNames::StoreNames(const char* module_dir) {
    PathBuffer dir;
    usable = StorePathIn(module_dir, StoreFile::Directory, dir);
    directory = dir.text;
    record = PathOf(module_dir, texts::kStoreCommitRecord, usable);
    record_temporary = record + texts::kGenNewSuffix;
    undo_record = PathOf(module_dir, texts::kStoreUndoRecord, usable);
    lock = PathOf(module_dir, texts::kStoreLockFile, usable);
    for (std::size_t i = 0; i < files.size(); ++i) {
        File& each = files[i];
        each.file = kCommitOrder[i];
        each.name = BaseName(each.file);
        each.path = PathOf(module_dir, StoreRelativeName(each.file), usable);
        // The temporaries' names must fit as well as the files' own.
        PathOf(module_dir,
               (StoreRelativeName(each.file) + std::string(texts::kGenNewSuffix)).c_str(), usable);
        each.temporary = each.path + texts::kGenNewSuffix;
        each.backup = each.path + texts::kGenOldSuffix;
    }
}

bool RepairStore(const StoreNames& names) {
    if (!names.usable) return true;
    // Only its rename makes a record count.
    if (!RemoveStoreFile(names.record_temporary.c_str())) return false;
    Record record;
    if (StoreNameExists(names.undo_record.c_str()))
        return ReadRecord(names, names.undo_record, record) && RollBack(names, record);
    if (StoreNameExists(names.record.c_str()))
        return ReadRecord(names, names.record, record) && RollForward(names, record);
    return RemoveUnrecorded(names);
}

StoreReadGuard::StoreReadGuard(const char* module_dir) {
    StoreNames names(module_dir);
    if (!names.usable) return;
    if (lock_.Acquire(names.lock.c_str(), kStoreLockWaitMs) != StoreLock::Result::Held) return;
    // What cannot be put right now stays for the next load or generation;
    // start-up reads what is there.
    (void)RepairStore(names);
}

StoreWriter::StoreWriter(const char* module_dir) : names_(module_dir) {
    // An existing directory is fine; any other trouble shows when the files
    // are opened.
    if (!names_.directory.empty()) (void)CreateDirectoryA(names_.directory.c_str(), nullptr);
}

StoreWriter::~StoreWriter() {
    // Closed first: Win32 removes no open file.
    for (auto& each : slots_) each.bio.reset();
    // Once the record is in place the outcome is decided, and Commit has
    // finished or undone it as far as it could; the rest is the repair's.
    if (lock_.held() && !recorded_) RemoveLeftovers();
}

std::size_t StoreWriter::index(StoreFile file) const {
    for (std::size_t i = 0; i < names_.files.size(); ++i)
        if (names_.files[i].file == file) return i;
    return names_.files.size() - 1;
}

BIO* StoreWriter::bio(StoreFile file) {
    return slots_[index(file)].bio.get();
}

bool StoreWriter::CreateBios() {
    for (auto& each : slots_) {
        each.bio.reset(BIO_new(BIO_s_file()));
        if (!each.bio) return false;
    }
    return true;
}

bool StoreWriter::Open(StoreFile file) {
    const std::size_t i = index(file);
    const auto& names = names_.files[i];
    if (!names_.usable || !slots_[i].bio) return false;
    if (!lock_.held()) {
        if (lock_.Acquire(names_.lock.c_str(), kStoreLockWaitMs) != StoreLock::Result::Held)
            return false;
        // A generation that died midway is finished or undone before this
        // one puts anything of its own beside the store files.
        if (!RepairStore(names_)) {
            lock_.Release();
            return false;
        }
    }
    if (!RemoveStoreFile(names.temporary.c_str())) return false;
    // Made before the BIO opens it, which would give it the umask's mode.
    const bool made = file == StoreFile::Key ? CreatePrivateFile(names.temporary.c_str())
                                             : CreatePublicFile(names.temporary.c_str());
    if (!made) return false;
    return BIO_write_filename(slots_[i].bio.get(), const_cast<char*>(names.temporary.c_str())) > 0;
}

bool StoreWriter::Finish(StoreFile file) {
    BIO* bio = slots_[index(file)].bio.get();
    std::FILE* stream = nullptr;
    if (bio == nullptr || BIO_flush(bio) <= 0 || BIO_get_fp(bio, &stream) <= 0 || !stream)
        return false;
    if (!SyncFile(stream)) return false;
    // Closed here rather than by BIO_free, which would not report a failure.
    BIO_set_close(bio, BIO_NOCLOSE);
    slots_[index(file)].bio.reset();
    return std::fclose(stream) == 0;
}

bool StoreWriter::MakeBackups() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const auto& names = names_.files[i];
        if (!RemoveStoreFile(names.backup.c_str())) return false;
        switch (BackupStoreFile(names.path.c_str(), names.backup.c_str())) {
            case BackupResult::Made:
                slots_[i].has_backup = true;
                break;
            case BackupResult::NoFile:
                break;
            case BackupResult::Failed:
                return false;
        }
    }
    SyncDirectory(names_.directory.c_str());
    return true;
}

bool StoreWriter::WriteRecord() {
    Record record;
    record.generation = NewGenerationId();
    for (std::size_t i = 0; i < names_.files.size(); ++i)
        if (!ContentsOfFile(names_.files[i].temporary, record.files[i])) return false;
    if (!RemoveStoreFile(names_.record_temporary.c_str()) ||
        !WriteNewStoreFile(names_.record_temporary.c_str(), FormatRecord(names_, record)))
        return false;
    if (!ReplaceStoreFile(names_.record_temporary.c_str(), names_.record.c_str())) return false;
    recorded_ = true;
    SyncDirectory(names_.directory.c_str());
    return true;
}

bool StoreWriter::Commit() {
    if (!lock_.held()) return false;
    for (auto& each : slots_)
        if (each.bio) return false;  // not finished
    if (!MakeBackups() || !WriteRecord()) return false;
    for (const auto& each : names_.files) {
        if (!ReplaceStoreFile(each.temporary.c_str(), each.path.c_str())) return !Undo();
    }
    // Made. With every temporary renamed, rolling forward only removes the
    // backups and the record; whatever of that fails stays for the next
    // repair, which finds the record and finishes it.
    (void)RollForward(names_, Record{});
    return true;
}

// A rename refused after the record: the generation is turned back, and
// whatever of that fails is finished by the next repair. If even the record
// cannot become an undo record, it stays a commit record: the generation is
// made, and the next repair, which runs before anyone reads the store, puts
// the rest of it in place. False in that case.
bool StoreWriter::Undo() {
    if (!ReplaceStoreFile(names_.record.c_str(), names_.undo_record.c_str())) return false;
    SyncDirectory(names_.directory.c_str());
    Record record;
    if (ReadRecord(names_, names_.undo_record, record)) (void)RollBack(names_, record);
    return true;
}

void StoreWriter::RemoveLeftovers() {
    (void)RemoveStoreFile(names_.record_temporary.c_str());
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        (void)RemoveStoreFile(names_.files[i].temporary.c_str());
        if (slots_[i].has_backup) (void)RemoveStoreFile(names_.files[i].backup.c_str());
    }
}
