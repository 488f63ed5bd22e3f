#include <filesystem>
#include <system_error>

#include "hostbase_sample.h"

// Exist: any directory entry that is not itself a directory counts.
HOSTBASE_API int WINAPI Exist(const char* path) {
    if (!path || !*path) return 0;
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error) return 0;
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}
