#include "store_commit.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "profile.h"
#include "scramble.h"
#include "texts.h"
#include "winapi.h"

namespace {

constexpr StoreFile kCommitOrder[] = {StoreFile::Request, StoreFile::Certificate, StoreFile::Key};
// How many hexadecimal digits of the generation's id a name carries.
constexpr std::size_t kIdInName = 8;

std::string PathIn(const char* module_dir, const char* relative, bool& usable) {
    PathBuffer path;
    if (!RelativePathIn(module_dir, relative, path)) {
        usable = false;
        return {};
    }
    return path.text;
}

// A name's part after the store directory.
std::string BaseName(const char* relative) {
    return relative + std::strlen(texts::kStoreDirectory) + 1;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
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

struct RecordFile {
    std::string name;       // the store file
    std::string temporary;  // the names the generation took for it
    std::string backup;     // empty: no backup
    Contents contents;
};

struct Record {
    std::string generation;
    std::vector<RecordFile> files;  // in the order of the commit
};

// One line per file: its name, size, checksum, temporary and backup.
std::string FormatRecord(const Record& record) {
    std::string text = std::string(texts::kRecordGeneration) + " " + record.generation + "\n";
    for (const auto& each : record.files) {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, " %zu %016" PRIx64 " ", each.contents.size,
                      each.contents.checksum);
        text += each.name + numbers + each.temporary + " " +
                (each.backup.empty() ? texts::kRecordNoBackup : each.backup) + "\n";
    }
    text += texts::kRecordEnd;
    text += "\n";
    return text;
}

// A generation's own name for a file: the plain one, or one that carries
// the generation's id where the plain one was someone else's.
bool OwnName(const std::string& name, const std::string& file, const std::string& generation,
             const char* suffix) {
    return name == file + suffix || name == file + "." + generation.substr(0, kIdInName) + suffix;
}

// A record that does not parse, or names any file but the store's own and
// this generation's, is never acted on. Records written before the names
// were kept in it give three words a line, and the plain names.
[[nodiscard]] bool ParseRecord(const StoreNames& names, const std::string& text, Record& record) {
    std::istringstream in(text);
    std::string line;
    std::string word;
    if (!std::getline(in, line)) return false;
    std::istringstream first(line);
    if (!(first >> word) || word != texts::kRecordGeneration || !(first >> record.generation) ||
        record.generation.size() < kIdInName)
        return false;
    // The files come in the order of the commit, the profile last if at all.
    std::vector<const StoreNames::File*> expected;
    for (const auto& each : names.files) expected.push_back(&each);
    expected.push_back(&names.profile);
    record.files.clear();
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        while (fields >> word) words.push_back(word);
        if (words.size() == 1 && words[0] == texts::kRecordEnd)
            return record.files.size() >= names.files.size();
        if ((words.size() != 3 && words.size() != 5) || record.files.size() >= expected.size() ||
            words[0] != expected[record.files.size()]->name || words[2].size() != 16)
            return false;
        RecordFile file;
        file.name = words[0];
        char* end = nullptr;
        file.contents.size = std::strtoull(words[1].c_str(), &end, 10);
        file.contents.checksum = std::strtoull(words[2].c_str(), nullptr, 16);
        file.temporary = words.size() == 5 ? words[3] : file.name + texts::kGenNewSuffix;
        file.backup = words.size() == 5 ? words[4] : file.name + texts::kGenOldSuffix;
        if (file.backup == texts::kRecordNoBackup) file.backup.clear();
        if (!OwnName(file.temporary, file.name, record.generation, texts::kGenNewSuffix) ||
            (!file.backup.empty() &&
             !OwnName(file.backup, file.name, record.generation, texts::kGenOldSuffix)))
            return false;
        record.files.push_back(file);
    }
    return false;
}

[[nodiscard]] bool ReadRecord(const StoreNames& names, const std::string& path, Record& record) {
    std::string text;
    return ReadStoreFile(path.c_str(), text) == ReadResult::Read &&
           ParseRecord(names, text, record);
}

// Removes a record: the decision it holds is made void on the disk.
[[nodiscard]] bool RemoveDurably(const StoreNames& names, const std::string& path) {
    return RemoveStoreFile(path.c_str()) && SyncDirectory(names.directory.c_str());
}

// A name that holds a file the lock's notes do not name belongs to someone
// else and stays; otherwise it goes (a missing one is gone already).
[[nodiscard]] bool RemoveUnlessForeign(const StoreNames& names, const std::string& name,
                                       const StoreLock& lock) {
    const std::string path = names.PathOf(name);
    if (StoreNameExists(path.c_str()) && !lock.Noted(name)) return true;
    return RemoveStoreFile(path.c_str());
}

// The record is there: the generation counts as made. Each file not yet in
// place goes in place; then the backups go, then the record.
[[nodiscard]] bool RollForward(const StoreNames& names, const Record& record) {
    for (const auto& each : record.files) {
        const std::string temporary = names.PathOf(each.temporary);
        if (!StoreNameExists(temporary.c_str())) continue;  // in place already
        Contents contents;
        if (!ContentsOfFile(temporary, contents) || !(contents == each.contents)) return false;
        if (!ReplaceStoreFile(temporary.c_str(), names.PathOf(each.name).c_str())) return false;
    }
    // The backups and the record go only once the renames are durable.
    if (!SyncDirectory(names.directory.c_str())) return false;
    for (const auto& each : record.files)
        if (!each.backup.empty() && !RemoveStoreFile(names.PathOf(each.backup).c_str()))
            return false;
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
    for (std::size_t i = record.files.size(); i-- > 0;) {
        const auto& each = record.files[i];
        const std::string path = names.PathOf(each.name);
        const std::string backup = each.backup.empty() ? "" : names.PathOf(each.backup);
        if (!backup.empty() && StoreNameExists(backup.c_str())) {
            const bool in_place =
                SameContents(backup, path) || ReplaceStoreFile(backup.c_str(), path.c_str());
            // A backup that was a second name of the file it restored
            // outlives the rename.
            whole = in_place && RemoveStoreFile(backup.c_str()) && whole;
        } else {
            Contents contents;
            if (ContentsOfFile(path, contents) && contents == each.contents)
                whole = RemoveStoreFile(path.c_str()) && whole;
        }
        whole = RemoveStoreFile(names.PathOf(each.temporary).c_str()) && whole;
    }
    whole = SyncDirectory(names.directory.c_str()) && whole;
    return whole && RemoveDurably(names, names.undo_record);
}

// No record: nothing of the generation reached the store files, whose
// backups are second copies of them. What it made is what its notes name.
[[nodiscard]] bool RemoveUnrecorded(const StoreNames& names, const StoreLock& lock) {
    bool removed = true;
    for (const auto& each : names.files) {
        removed = RemoveUnlessForeign(names, each.temporary, lock) && removed;
        removed = RemoveUnlessForeign(names, each.backup, lock) && removed;
    }
    return removed;
}

// A note names one of a generation's temporaries or backups, nothing else.
bool NoteOfOurs(const StoreNames& names, const std::string& note) {
    if (!EndsWith(note, texts::kGenNewSuffix) && !EndsWith(note, texts::kGenOldSuffix))
        return false;
    auto of = [&note](const std::string& file) { return note.rfind(file + ".", 0) == 0; };
    for (const auto& each : names.files)
        if (of(each.name)) return true;
    return of(names.profile.name) || of(BaseName(texts::kStoreCommitRecord));
}

// Whatever else the notes name and is still there: the profile's files, and
// names taken where the plain ones were someone else's.
[[nodiscard]] bool RemoveNoted(const StoreNames& names, const StoreLock& lock) {
    bool removed = true;
    for (const auto& note : lock.notes()) {
        const std::string path = names.PathOf(note);
        if (NoteOfOurs(names, note) && StoreNameExists(path.c_str()))
            removed = RemoveStoreFile(path.c_str()) && removed;
    }
    return removed;
}

std::string NewGenerationId() {
    unsigned char bytes[16] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "00000000";
    std::string id;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    return id;
}

}  // namespace

StoreNames::StoreNames(const char* dir) : module_dir(dir) {
    PathBuffer store;
    usable = StorePathIn(dir, StoreFile::Directory, store);
    directory = store.text;
    record = PathIn(dir, texts::kStoreCommitRecord, usable);
    record_temporary = record + texts::kGenNewSuffix;
    undo_record = PathIn(dir, texts::kStoreUndoRecord, usable);
    lock = PathIn(dir, texts::kStoreLockFile, usable);
    auto fill = [&](File& each, StoreFile file) {
        each.file = file;
        each.name = BaseName(StoreRelativeName(file));
        each.path = PathIn(dir, StoreRelativeName(file), usable);
        // The temporaries' names must fit as well as the files' own.
        PathIn(dir, (StoreRelativeName(file) + std::string(texts::kGenNewSuffix)).c_str(), usable);
        each.temporary = each.name + texts::kGenNewSuffix;
        each.backup = each.name + texts::kGenOldSuffix;
    };
    for (std::size_t i = 0; i < files.size(); ++i) fill(files[i], kCommitOrder[i]);
    fill(profile, StoreFile::Profile);
}

std::string StoreNames::PathOf(const std::string& name) const {
    // The store directory's relative name with the platform's separator.
    std::string relative = StoreRelativeName(StoreFile::Key);
    relative = relative.substr(0, std::strlen(texts::kStoreDirectory) + 1) + name;
    PathBuffer path;
    if (!RelativePathIn(module_dir.c_str(), relative.c_str(), path)) return {};
    return path.text;
}

bool RepairStore(const StoreNames& names, StoreLock& lock) {
    if (!names.usable) return true;
    // Only its rename makes a record count.
    if (!RemoveUnlessForeign(names, BaseName(texts::kStoreCommitRecord) + texts::kGenNewSuffix,
                             lock))
        return false;
    Record record;
    bool repaired;
    if (StoreNameExists(names.undo_record.c_str()))
        repaired = ReadRecord(names, names.undo_record, record) && RollBack(names, record);
    else if (StoreNameExists(names.record.c_str()))
        repaired = ReadRecord(names, names.record, record) && RollForward(names, record);
    else
        repaired = RemoveUnrecorded(names, lock);
    return repaired && RemoveNoted(names, lock) && lock.ClearNotes();
}

StoreGuard::StoreGuard(const char* module_dir) {
    StoreNames names(module_dir);
    unguarded_ = !names.usable;
    if (!names.usable) return;
    const StoreLock::Result taken = lock_.Acquire(names.lock.c_str(), kStoreLockWaitMs);
    unguarded_ = taken == StoreLock::Result::Unavailable;
    if (taken != StoreLock::Result::Held) return;
    // What cannot be put right now stays for the next load or generation.
    ready_ = RepairStore(names, lock_);
}

StoreCommit::StoreCommit(const char* module_dir) : names_(module_dir) {
    for (const auto& each : names_.files) {
        Slot slot;
        slot.names = &each;
        slots_.push_back(std::move(slot));
    }
    // An existing directory is fine; any other trouble shows when the files
    // are opened.
    if (!names_.directory.empty()) (void)CreateDirectoryA(names_.directory.c_str(), nullptr);
}

StoreCommit::~StoreCommit() {
    OPENSSL_cleanse(pass_phrase_.data(), pass_phrase_.size());
    // Closed first: Win32 removes no open file.
    for (auto& each : slots_) each.bio.reset();
    // Once the record is in place the outcome is decided, and Commit has
    // finished or undone it as far as it could; the rest is the repair's.
    if (lock_.held() && !recorded_) RemoveLeftovers();
}

void StoreCommit::CommitKeyUnlock(const char* host_name, const char* pass_phrase) {
    with_profile_ = true;
    host_name_ = host_name;
    pass_phrase_ = pass_phrase;
    Slot slot;
    slot.names = &names_.profile;
    slots_.push_back(std::move(slot));
}

BIO* StoreCommit::bio(StoreFile file) {
    for (auto& each : slots_)
        if (each.names->file == file) return each.bio.get();
    return nullptr;
}

bool StoreCommit::CreateBios() {
    for (std::size_t i = 0; i < names_.files.size(); ++i) {
        slots_[i].bio.reset(BIO_new(BIO_s_file()));
        if (!slots_[i].bio) return false;
    }
    return true;
}

bool StoreCommit::TakeStore() {
    if (lock_.held()) return true;
    if (lock_.Acquire(names_.lock.c_str(), kStoreLockWaitMs) != StoreLock::Result::Held)
        return false;
    // A generation that died midway is finished or undone before this one
    // puts anything of its own beside the store files.
    if (RepairStore(names_, lock_)) return true;
    lock_.Release();
    return false;
}

bool StoreCommit::TakeName(const std::string& file, const char* suffix, std::string& name) {
    const std::string plain = file + suffix;
    // One of ours from before goes; anyone else's stays, and this
    // generation takes a name of its own instead.
    if (!RemoveUnlessForeign(names_, plain, lock_)) return false;
    name = plain;
    if (StoreNameExists(names_.PathOf(plain).c_str())) {
        if (generation_.empty()) generation_ = NewGenerationId();
        name = file + "." + generation_.substr(0, kIdInName) + suffix;
        const std::string path = names_.PathOf(name);
        if (path.empty() || StoreNameExists(path.c_str())) return false;
    }
    // Noted before it is made, so that a crash right after leaves nothing
    // that the next repair could not tell from someone else's.
    return lock_.Note(name);
}

bool StoreCommit::Open(StoreFile file) {
    Slot* slot = nullptr;
    for (auto& each : slots_)
        if (each.names->file == file) slot = &each;
    if (!names_.usable || slot == nullptr || !slot->bio) return false;
    if (!TakeStore()) return false;
    if (!TakeName(slot->names->name, texts::kGenNewSuffix, slot->temporary)) return false;
    const std::string path = names_.PathOf(slot->temporary);
    // Made before the BIO opens it, which would give it the umask's mode.
    const bool made = file == StoreFile::Key ? CreatePrivateFile(path.c_str())
                                             : CreatePublicFile(path.c_str());
    if (!made) return false;
    return BIO_write_filename(slot->bio.get(), const_cast<char*>(path.c_str())) > 0;
}

bool StoreCommit::Finish(StoreFile file) {
    Slot* slot = nullptr;
    for (auto& each : slots_)
        if (each.names->file == file) slot = &each;
    BIO* bio = slot == nullptr ? nullptr : slot->bio.get();
    std::FILE* stream = nullptr;
    if (bio == nullptr || BIO_flush(bio) <= 0 || BIO_get_fp(bio, &stream) <= 0 || !stream)
        return false;
    if (!SyncFile(stream)) return false;
    // Closed here rather than by BIO_free, which would not report a failure.
    BIO_set_close(bio, BIO_NOCLOSE);
    slot->bio.reset();
    return std::fclose(stream) == 0;
}

// The profile as it stands, with the two values that unlock the new key, in
// a temporary of its own: written with the private profile calls, so that
// the file keeps the platform's form and every other section and key.
bool StoreCommit::WriteProfileTemporary() {
    Slot& slot = slots_.back();
    if (!TakeName(slot.names->name, texts::kGenNewSuffix, slot.temporary)) return false;
    const std::string path = names_.PathOf(slot.temporary);
    std::string bytes;
    if (ReadStoreFile(slot.names->path.c_str(), bytes) == ReadResult::Failed) return false;
    if (!WriteNewStoreFile(path.c_str(), bytes)) return false;
    if (!WritePrivateProfileStringA(texts::kProfileSection, ProfileKeyName(ProfileKey::HostName),
                                    host_name_.c_str(), path.c_str()))
        return false;
    // Scrambled under the host name as start-up will read it back (the
    // reader drops blanks around a value).
    ProfileValue key{};
    GetPrivateProfileStringA(texts::kProfileSection, ProfileKeyName(ProfileKey::HostName), "",
                             key.text, sizeof key.text, path.c_str());
    char scrambled[kScrambleWorkSize] = "";
    ScrambleProfileData(key.text, pass_phrase_.c_str(), scrambled);
    return WritePrivateProfileStringA(texts::kProfileSection,
                                      ProfileKeyName(ProfileKey::ProfileData), scrambled,
                                      path.c_str()) &&
           SyncStoreFile(path.c_str());
}

bool StoreCommit::MakeBackups() {
    for (auto& slot : slots_) {
        std::string backup;
        if (!TakeName(slot.names->name, texts::kGenOldSuffix, backup)) return false;
        switch (BackupStoreFile(slot.names->path.c_str(), names_.PathOf(backup).c_str())) {
            case BackupResult::Made:
                slot.backup = backup;
                break;
            case BackupResult::NoFile:
                break;
            case BackupResult::Failed:
                return false;
        }
    }
    return SyncDirectory(names_.directory.c_str());
}

bool StoreCommit::WriteRecord() {
    Record record;
    if (generation_.empty()) generation_ = NewGenerationId();
    record.generation = generation_;
    for (const auto& slot : slots_) {
        RecordFile file;
        file.name = slot.names->name;
        file.temporary = slot.temporary;
        file.backup = slot.backup;
        if (!ContentsOfFile(names_.PathOf(slot.temporary), file.contents)) return false;
        record.files.push_back(file);
    }
    std::string temporary;
    if (!TakeName(BaseName(texts::kStoreCommitRecord), texts::kGenNewSuffix, temporary))
        return false;
    const std::string path = names_.PathOf(temporary);
    if (!WriteNewStoreFile(path.c_str(), FormatRecord(record))) return false;
    if (!ReplaceStoreFile(path.c_str(), names_.record.c_str())) return false;
    recorded_ = true;
    record_text_ = FormatRecord(record);
    if (!SyncDirectory(names_.directory.c_str())) return false;
    // From here on the record names everything of this generation.
    (void)lock_.ClearNotes();
    return true;
}

bool StoreCommit::Commit() {
    if (!lock_.held()) return false;
    for (auto& each : slots_)
        if (each.bio) return false;  // not finished
    if (with_profile_ && !WriteProfileTemporary()) return false;
    if (!MakeBackups()) return false;
    if (!WriteRecord()) {
        // A record in place but perhaps not on the disk decides nothing yet:
        // the generation is turned back, as after a refused rename.
        return recorded_ ? !Undo() : false;
    }
    for (const auto& each : slots_) {
        if (!ReplaceStoreFile(names_.PathOf(each.temporary).c_str(), each.names->path.c_str()))
            return !Undo();
    }
    // Made. With every temporary renamed, rolling forward only removes the
    // backups and the record; whatever of that fails stays for the next
    // repair, which finds the record and finishes it.
    Record record;
    if (ParseRecord(names_, record_text_, record)) (void)RollForward(names_, record);
    return true;
}

// A rename refused after the record: the generation is turned back, and
// whatever of that fails is finished by the next repair. If even the record
// cannot become an undo record, it stays a commit record: the generation is
// made, and the next repair, which runs before anyone reads the store, puts
// the rest of it in place. False in that case.
bool StoreCommit::Undo() {
    if (!ReplaceStoreFile(names_.record.c_str(), names_.undo_record.c_str())) return false;
    // Not yet durable, the undo record may come back a commit record after a
    // power failure, and the next repair then finishes the commit: the
    // files themselves are turned back only once it is.
    if (!SyncDirectory(names_.directory.c_str())) return true;
    Record record;
    if (ParseRecord(names_, record_text_, record)) (void)RollBack(names_, record);
    return true;
}

// Before the record: every name this generation noted is its own.
void StoreCommit::RemoveLeftovers() {
    bool removed = true;
    for (const auto& note : lock_.notes())
        removed = RemoveStoreFile(names_.PathOf(note).c_str()) && removed;
    if (removed) (void)lock_.ClearNotes();
}
