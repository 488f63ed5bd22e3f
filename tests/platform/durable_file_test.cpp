// The POSIX durable-file helper: a temporary is made only under a free
// name and leaves nothing when it cannot be written whole; a replacement
// puts the temporary in place or leaves the target as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "posix_durable_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(DurableWriteNew, RefusesATakenNameAndLeavesItsFile) {
    TempDir dir;
    const fs::path taken = dir.path() / "SERVER.KEY.new";
    WriteFile(taken, "someone else's\n");
    const std::string bytes = "new contents\n";
    EXPECT_EQ(DurableWriteNew(taken.c_str(), bytes.data(), bytes.size(), 0600), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(taken), "someone else's\n");
}

// A file system too small for the contents: the half-written temporary goes.
TEST(DurableWriteNew, AFailedWriteLeavesNoFile) {
    TempDir dir;
    const fs::path small = dir.path() / "small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::string bytes(64 * 1024, 'x');
    const fs::path path = small / "temporary";
    const int written = DurableWriteNew(path.c_str(), bytes.data(), bytes.size(), 0600);
    const int error_number = errno;
    const bool left = fs::exists(path);
    umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(error_number, ENOSPC);
    EXPECT_FALSE(left) << "the half-written temporary stayed";
}

TEST(DurableReplace, PutsTheTemporaryInPlaceOrLeavesTheTarget) {
    TempDir dir;
    const fs::path target = dir.path() / "SSL.INI";
    const fs::path temporary = dir.path() / "SSL.INI.new";
    WriteFile(target, "old\n");
    EXPECT_EQ(DurableReplace(temporary.c_str(), target.c_str(), dir.path().c_str()),
              kDurableNotReplaced);
    EXPECT_EQ(ReadFile(target), "old\n");
    const std::string bytes = "new\n";
    ASSERT_EQ(DurableWriteNew(temporary.c_str(), bytes.data(), bytes.size(), 0600), 1);
    EXPECT_EQ(DurableReplace(temporary.c_str(), target.c_str(), dir.path().c_str()),
              kDurableReplaced);
    EXPECT_EQ(ReadFile(target), "new\n");
    EXPECT_FALSE(fs::exists(temporary));
}

}  // namespace
