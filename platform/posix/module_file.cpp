// GetModuleFileNameA: the program's own file for a null handle, otherwise the
// file of the module itself (never the program's, which a library must not
// mistake for its own directory).
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "loaded_modules.h"
#include "posix_winapi.h"
#include "win32_errors.h"

namespace {

[[nodiscard]] bool ProgramFileName(std::string& file_name) {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return false;
    file_name.assign(buffer, static_cast<size_t>(length));
    return true;
}

// Win32's rule for a short buffer: the name cut to size - 1 characters and
// terminated, the result size and ERROR_INSUFFICIENT_BUFFER.
DWORD CopyOut(const std::string& file_name, LPSTR buffer, DWORD size) {
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (file_name.size() < size) {
        std::memcpy(buffer, file_name.c_str(), file_name.size() + 1);
        return static_cast<DWORD>(file_name.size());
    }
    std::memcpy(buffer, file_name.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

}  // namespace

WINPLAT_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string file_name;
    if (module == nullptr) {
        if (!ProgramFileName(file_name)) {
            SetLastError(Win32ErrorFromErrno(errno));
            return 0;
        }
    } else if (!LoadedModuleFileName(module, file_name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyOut(file_name, buffer, size);
}
