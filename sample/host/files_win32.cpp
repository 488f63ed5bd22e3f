#include <fcntl.h>
#include <io.h>

#include "files.h"
#include "winapi.h"

namespace files {

namespace {

HANDLE OsHandle(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

}  // namespace

std::FILE* OpenPrivateForAppend(const std::string& path) {
    return std::fopen(path.c_str(), "ab");
}

void MakePrivate(const std::string&) {}

std::FILE* OpenAnonymous(const std::string& directory) {
    char name[MAX_PATH] = {};
    if (GetTempFileNameA(directory.c_str(), "spl", 0, name) == 0) return nullptr;
    // Deleted by the system at the last close, a crash included.
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) _close(fd);
    return file;
}

long long Length(std::FILE* file) {
    LARGE_INTEGER size{};
    if (std::fflush(file) != 0 || !GetFileSizeEx(OsHandle(file), &size)) return -1;
    return size.QuadPart;
}

bool Sync(std::FILE* file) {
    return std::fflush(file) == 0 && FlushFileBuffers(OsHandle(file));
}

bool Truncate(std::FILE* file, long long length) {
    std::fflush(file);
    return _chsize_s(_fileno(file), length) == 0 && FlushFileBuffers(OsHandle(file));
}

Copy AppendInSystem(std::FILE*, std::FILE*, long long) {
    return Copy::kUnsupported;
}

bool SyncDirectory(const std::string&) {
    // NTFS journals its directory entries; there is no handle to flush.
    return true;
}

void KeepRunningAtFileSizeLimit() {}

}  // namespace files
