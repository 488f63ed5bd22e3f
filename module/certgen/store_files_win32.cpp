// Win32 file operations of a generation.
#ifdef _WIN32

#include "winapi.h"  // before rand.h, which offers RAND_screen only with windows.h

// RAND_screen is deprecated in OpenSSL 3 but still offered on Win32.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <io.h>
#include <openssl/rand.h>

#include "store_files.h"

bool RemoveStoreFile(const char* path) {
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

bool SyncFile(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

BackupResult BackupStoreFile(const char* path, const char* backup) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? BackupResult::NoFile : BackupResult::Failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return BackupResult::Failed;
    return CopyFileA(path, backup, TRUE) ? BackupResult::Made : BackupResult::Failed;
}

bool ReplaceStoreFile(const char* source, const char* target) {
    return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void SyncDirectory(const char*) {}

void SeedRandomFromScreen() {
    RAND_screen();
}

#endif
