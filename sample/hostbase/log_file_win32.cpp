#include <cstdio>

#include "log_file.h"

// Opened for each line: a file held open on Windows could not be removed
// or replaced while the host runs.
struct LogFile::State {};

void LogFile::Append(const std::string& path, const std::string& text) {
    if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}
