// Failures by real faults that bind root as well: a full file system, a
// read-only store directory, immutable files. Each fault must give exactly
// one log line, result 0, and a store unchanged to the byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "generated_store.h"
#include "profile.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using certgen_test::Inputs;
using certgen_test::Snapshot;
using testing_support::HostDir;
using testing_support::TempDir;

// Sets or clears one inode flag (chattr); false where the file system or
// the process cannot.
bool SetInodeFlag(const fs::path& path, int flag, bool on) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | flag) : (flags & ~flag);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

// A module directory whose SSL directory is a small tmpfs of its own.
class SmallStore : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(ssl());
        if (mount("tmpfs", ssl().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted_ = true;
        ASSERT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 1);
        host.ClearLogs();
    }
    void TearDown() override {
        if (mounted_) umount2(ssl().c_str(), MNT_DETACH);
    }
    fs::path ssl() const { return module.path() / "SSL"; }

    // Fills the file system until only the given number of blocks is free.
    void LeaveFreeBlocks(unsigned long blocks) {
        struct statvfs status {};
        ASSERT_EQ(statvfs(ssl().c_str(), &status), 0);
        ASSERT_GE(status.f_bavail, blocks);
        std::string filler((status.f_bavail - blocks) * status.f_bsize, 'x');
        testing_support::WriteFile(ssl() / "filler", filler);
        ASSERT_EQ(statvfs(ssl().c_str(), &status), 0);
        ASSERT_EQ(status.f_bavail, blocks);
    }

    HostDir host;
    TempDir module;
    bool mounted_ = false;
};

struct FullCase {
    unsigned long free_blocks;
    const char* line;  // null: the generation fits
};

class FullFileSystem : public SmallStore, public testing::WithParamInterface<FullCase> {};

// Each new file takes one block of the tmpfs, so the free blocks decide
// which write is the first to fail: the notes in the store's lock file
// (which name what the generation makes, before the key file is opened),
// the key, the certificate, the request, then the commit record.
TEST_P(FullFileSystem, FailsAtTheFirstWriteThatDoesNotFit) {
    LeaveFreeBlocks(GetParam().free_blocks);
    auto before = Snapshot(ssl());
    Inputs second;
    second.password = "another";
    int result = certgen_test::Generate(module.dir(), second);
    if (GetParam().line == nullptr) {
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(host.LogLines().empty());
        EXPECT_NE(Snapshot(ssl())["SERVER.KEY"], before["SERVER.KEY"]);
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host.LogLines(), std::vector<std::string>{GetParam().line});
    EXPECT_EQ(Snapshot(ssl()), before);
}

INSTANTIATE_TEST_SUITE_P(FreeBlocks, FullFileSystem,
                         testing::Values(FullCase{0, "SSL:  Error from BIO_write_filename"},
                                         FullCase{1, "SSL:  Error from PEM_write_bio_PrivateKey"},
                                         FullCase{2, "SSL:  Error from PEM_write_bio_X509"},
                                         FullCase{3, "SSL:  Error from PEM_write_bio_X509_REQ"},
                                         FullCase{4, "SSL:  Error from BIO_write_filename"},
                                         FullCase{5, nullptr}),
                         [](const testing::TestParamInfo<FullCase>& info) {
                             return "Free" + std::to_string(info.param.free_blocks);
                         });

TEST_F(SmallStore, ReadOnlyStoreDirectoryFailsAtTheKeyFile) {
    ASSERT_EQ(mount("tmpfs", ssl().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    auto before = Snapshot(ssl());
    EXPECT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 0);
    EXPECT_EQ(host.LogLines(), std::vector<std::string>{"SSL:  Error from BIO_write_filename"});
    EXPECT_EQ(Snapshot(ssl()), before);
}

// A full file system: the profile write fails, and the file it would have
// replaced stays as it was, with no temporary beside it.
TEST_F(SmallStore, FullFileSystemFailsTheProfileWriteAndKeepsTheFile) {
    ASSERT_TRUE(WriteProfileValue(module.dir().c_str(), ProfileKey::HostName, "old.example.com"));
    LeaveFreeBlocks(0);
    auto before = Snapshot(ssl());
    EXPECT_FALSE(WriteProfileValue(module.dir().c_str(), ProfileKey::HostName, "new.example.com"));
    EXPECT_EQ(Snapshot(ssl()), before);
    EXPECT_STREQ(ReadProfileValue(module.dir().c_str(), ProfileKey::HostName).text,
                 "old.example.com");
    EXPECT_TRUE(host.LogLines().empty());
}

// A store directory its user may read but not write, as that user (root
// ignores modes): the generation fails at the key file with its one line,
// the profile write fails, and nothing in the store changes.
TEST(ReadOnlyStoreDirectory, AsAnOrdinaryUserFailsAndChangesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    constexpr uid_t kNobody = 65534;
    HostDir host;
    TempDir module;
    fs::path ssl = module.path() / "SSL";
    ASSERT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 1);
    ASSERT_TRUE(WriteProfileValue(module.dir().c_str(), ProfileKey::HostName, "mail.example.com"));
    host.ClearLogs();
    for (const fs::path& path : {host.path(), module.path(), ssl})
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
    // The user owns the store files, so only the directory's mode keeps
    // them from being written in place.
    for (const fs::path& dir : {host.path(), ssl})
        for (const auto& entry : fs::directory_iterator(dir))
            ASSERT_EQ(chown(entry.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(ssl.c_str(), 0500), 0);
    auto before = Snapshot(ssl);

    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(10);
        Inputs second;
        second.password = "another";
        const int generated = certgen_test::Generate(module.dir(), second);
        const bool written =
            WriteProfileValue(module.dir().c_str(), ProfileKey::HostName, "new.example.com");
        _exit(generated == 0 && !written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(chmod(ssl.c_str(), 0700), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "generation or profile write did not fail";
    EXPECT_EQ(host.LogLines(), std::vector<std::string>{"SSL:  Error from BIO_write_filename"});
    EXPECT_EQ(Snapshot(ssl), before);
}

// Immutable (chattr +i) binds root too. The flags are cleared again before
// the temporary directory goes.
class Immutable : public testing::TestWithParam<const char*> {
  protected:
    void TearDown() override {
        if (!flagged_.empty()) SetInodeFlag(flagged_, FS_IMMUTABLE_FL, false);
    }
    HostDir host;
    TempDir module;
    fs::path flagged_;
};

TEST_P(Immutable, FailsWithOneLineAndLeavesTheStoreAsItWas) {
    fs::path ssl = module.path() / "SSL";
    ASSERT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 1);
    fs::path target = std::string(GetParam()).empty() ? ssl : ssl / GetParam();
    if (!SetInodeFlag(target, FS_IMMUTABLE_FL, true))
        GTEST_SKIP() << "chattr +i not possible here: " << std::strerror(errno);
    flagged_ = target;
    host.ClearLogs();
    auto before = Snapshot(ssl);
    EXPECT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 0);
    EXPECT_EQ(host.LogLines(), std::vector<std::string>{"SSL:  Error from BIO_write_filename"});
    EXPECT_EQ(Snapshot(ssl), before);
}

INSTANTIATE_TEST_SUITE_P(Targets, Immutable,
                         testing::Values("", "SERVER.KEY", "SERVER.CRT", "SERVER.CSR"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.empty() ? std::string("StoreDirectory")
                                                 : name.substr(name.find('.') + 1);
                         });

TEST(KeyFilePermissions, KeyIsOwnerOnlyAndTheOthersFollowTheUmask) {
    HostDir host;
    TempDir module;
    mode_t old_mask = umask(022);
    int result = certgen_test::Generate(module.dir(), Inputs{});
    umask(old_mask);
    ASSERT_EQ(result, 1);
    fs::path ssl = module.path() / "SSL";
    struct stat status {};
    ASSERT_EQ(stat((ssl / "SERVER.KEY").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((ssl / "SERVER.CRT").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// Whatever umask the process has: no store file is writable by anyone but
// its owner, the secret ones (the key, the profile with the scrambled pass
// phrase) are owner-only, and the directory is the owner's alone. A second
// generation replaces every file and must keep that.
class StorePermissions : public testing::TestWithParam<mode_t> {};

TEST_P(StorePermissions, NoFileIsWritableByOthersAndSecretsAreOwnerOnly) {
    HostDir host;
    TempDir module;
    const mode_t old_mask = umask(GetParam());
    const int first = certgen_test::Generate(module.dir(), Inputs{});
    const int second = certgen_test::Generate(module.dir(), Inputs{});
    const bool profile_written =
        WriteProfileValue(module.dir().c_str(), ProfileKey::ProfileData, "ISDYCSMSMOPV");
    umask(old_mask);
    ASSERT_EQ(first, 1);
    ASSERT_EQ(second, 1);
    ASSERT_TRUE(profile_written);

    const fs::path ssl = module.path() / "SSL";
    struct stat status {};
    ASSERT_EQ(stat(ssl.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0u) << "SSL";
    const std::map<std::string, mode_t> expected = {{"SERVER.KEY", 0600},
                                                    {"SSL.INI", 0600},
                                                    {"SERVER.CRT", 0644 & ~GetParam()},
                                                    {"SERVER.CSR", 0644 & ~GetParam()}};
    std::size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(ssl)) {
        const std::string name = entry.path().filename().string();
        ASSERT_EQ(lstat(entry.path().c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_mode & 022, 0u) << name << " is writable by others";
        auto mode = expected.find(name);
        if (mode == expected.end()) continue;
        ++seen;
        EXPECT_EQ(status.st_mode & 07777, mode->second) << name;
    }
    EXPECT_EQ(seen, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Umasks, StorePermissions, testing::Values(0, 002, 022, 077),
                         [](const testing::TestParamInfo<mode_t>& info) {
                             return "Umask0" + std::to_string(info.param / 8) +
                                    std::to_string(info.param % 8);
                         });

}  // namespace
