// CreateDirectoryA as the generator uses it for the store directory.
#include <gtest/gtest.h>

#include "test_support.h"
#include "winapi.h"

namespace platform_test {
namespace {

using testing_support::TempDir;

TEST(CreateDirectory, CreatesOnceAndReportsWhyNot) {
    TempDir dir;
    std::string store = (dir.path() / "SSL").string();
    EXPECT_TRUE(CreateDirectoryA(store.c_str(), nullptr));
    EXPECT_TRUE(testing_support::fs::is_directory(store));

    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA(store.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    // One level only: a missing parent is not made.
    std::string nested = (dir.path() / "missing" / "SSL").string();
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA(nested.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(testing_support::fs::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace platform_test
