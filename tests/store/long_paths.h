// Directories whose full text has an exact length, for the tests of the
// 259-character limit on store paths.
#pragma once

#include <algorithm>
#include <string>

#include "test_support.h"

namespace store_testing {

// A directory inside base whose text (separator included) has exactly
// `length` characters, made of nested parts so that no single name is too
// long. Created on disk.
inline std::string DirectoryOfLength(const testing_support::TempDir& base, std::size_t length) {
    std::string dir = base.dir();
    std::size_t remaining = length - dir.size();
    while (remaining > 0) {
        std::size_t part = std::min<std::size_t>(remaining, 101);
        if (remaining - part == 1) --part;  // leave room for a name and its separator
        dir += std::string(part - 1, 'p') + testing_support::Separator();
        remaining -= part;
    }
    std::filesystem::create_directories(std::filesystem::path(dir));
    return dir;
}

}  // namespace store_testing
