// Win32 file operations of the store.
#include <io.h>

#include "winapi.h"

#include "store_files.h"

namespace {

[[nodiscard]] bool FlushFile(const char* path) {
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool flushed = FlushFileBuffers(file) != 0;
    return CloseHandle(file) != 0 && flushed;
}

}  // namespace

bool RemoveStoreFile(const char* path) {
    if (!StoreCallAllowed(StoreCall::Remove, path)) return false;
    if (DeleteFileA(path)) return true;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    // A copied backup keeps the read-only attribute of its original.
    if (error == ERROR_ACCESS_DENIED && SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL))
        return DeleteFileA(path) != 0;
    return false;
}

bool CreatePrivateFile(const char* path) {
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    return CloseHandle(file) != 0;
}

bool CreatePublicFile(const char* path) {
    return CreatePrivateFile(path);
}

bool SyncFile(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

bool SyncStoreFile(const char* path) {
    return FlushFile(path);
}

BackupResult BackupStoreFile(const char* path, const char* backup) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? BackupResult::NoFile : BackupResult::Failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return BackupResult::Failed;
    if (!StoreCallAllowed(StoreCall::Backup, backup)) return BackupResult::Failed;
    // A copy, since Win32 renames no file over another that has a second
    // name; written through, since a commit may later depend on it.
    if (!CopyFileA(path, backup, TRUE)) return BackupResult::Failed;
    if (attributes & FILE_ATTRIBUTE_READONLY) return BackupResult::Made;
    return FlushFile(backup) ? BackupResult::Made : BackupResult::Failed;
}

bool ReplaceStoreFile(const char* source, const char* target) {
    if (!StoreCallAllowed(StoreCall::Rename, target)) return false;
    return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// MoveFileExA with MOVEFILE_WRITE_THROUGH has made each rename durable.
bool SyncDirectory(const char*) {
    return true;
}

bool StoreNameExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

ReadResult ReadStoreFile(const char* path, std::string& bytes) {
    bytes.clear();
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                              : ReadResult::Failed;
    }
    char chunk[4096];
    ReadResult result = ReadResult::Read;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            result = ReadResult::Failed;
            break;
        }
        if (got == 0) break;
        bytes.append(chunk, got);
    }
    CloseHandle(file);
    return result;
}

bool WriteNewStoreFile(const char* path, const std::string& bytes) {
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    return CloseHandle(file) != 0 && ok;
}

StoreLock::~StoreLock() {
    Release();
}

// LockFileEx on the lock file, which the system unlocks when its holder
// dies. The file outlives a holder that dies, with its notes; a holder that
// lets go with none left marks it for deletion first, and while it is going
// opening it fails for a moment, which is waited out like a held lock.
StoreLock::Result StoreLock::Acquire(const char* path, int wait_ms) {
    Release();
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
    for (;;) {
        HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
                return Result::Unavailable;
        } else {
            OVERLAPPED whole{};
            if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                           &whole)) {
                handle_ = file;
                path_ = path;
                held_ = true;
                // Notes that cannot be read might name anything: the lock
                // is not taken on them.
                if (ReadNotes()) return Result::Held;
                Release();
                return Result::Unavailable;
            }
            CloseHandle(file);
        }
        if (GetTickCount64() >= deadline) return Result::Busy;
        Sleep(10);
    }
}

void StoreLock::Release() {
    if (!held_) return;
    // Marked for deletion while still held (the handle shares deletion), so
    // that nobody takes a lock on it afterwards; it goes with the handle.
    if (notes_.empty() && StoreCallAllowed(StoreCall::Remove, path_.c_str()))
        (void)DeleteFileA(path_.c_str());
    OVERLAPPED whole{};
    UnlockFileEx(handle_, 0, 1, 0, &whole);
    CloseHandle(handle_);
    handle_ = kNoLockHandle;
    held_ = false;
    notes_.clear();
}

bool StoreLock::ReadNotes() {
    notes_.clear();
    std::string text;
    char chunk[4096];
    if (SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle_, chunk, sizeof chunk, &got, nullptr)) return false;
        if (got == 0) break;
        text.append(chunk, got);
    }
    return ParseNotes(text, notes_);
}

bool StoreLock::AppendNote(const std::string& name) {
    const std::string line = name + "\n";
    if (SetFilePointer(handle_, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) return false;
    DWORD written = 0;
    return WriteFile(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size() && FlushFileBuffers(handle_);
}

bool StoreLock::TruncateNotes() {
    return SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           SetEndOfFile(handle_) && FlushFileBuffers(handle_);
}
