// What the POSIX profile writer adds to Win32's behaviour: the file is
// replaced atomically, a new one is owner-only (it holds the scrambled pass
// phrase), and a hand-edited file keeps every other byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "winapi.h"

namespace platform_test {
namespace {

namespace fs = testing_support::fs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The mask drops the file type bits of st_mode and keeps the permissions with the setuid, setgid
// and sticky bits. If stat fails, the check is recorded and the zeroed struct gives mode 0.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// The order of directory_iterator is unspecified, so compare the result as it is only where one
// entry is expected, as the tests here do.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(ProfileFile, NewFileIsOwnerOnly) {
    TempDir dir;
    fs::path file = dir.path() / "SSL.INI";
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "ProfileData", "ABKZ", file.c_str()));
    EXPECT_EQ(ModeOf(file), 0600u);
}

TEST(ProfileFile, ReplacedFileKeepsItsPermissions) {
    TempDir dir;
    fs::path file = dir.path() / "SSL.INI";
    WriteFile(file, "[SSL]\nHostName=old\n");
    // Differs on purpose from the 0600 of a new file: a replacement that did not take over the old
    // mode would show.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "HostName", "new", file.c_str()));
    EXPECT_EQ(ModeOf(file), 0640u);
}

TEST(ProfileFile, WritesLeaveNoTemporaryFiles) {
    TempDir dir;
    fs::path file = dir.path() / "SSL.INI";
    // Covers creating the file, adding keys and, with the second HostName, replacing a line; the
    // null value below adds deleting.
    for (const char* key : {"HostName", "CountryName", "StateName", "HostName"})
        ASSERT_TRUE(WritePrivateProfileStringA("SSL", key, "v", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "HostName", nullptr, file.c_str()));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"SSL.INI"});
}

// A null value deletes the key. The field after is the complete file, compared byte for byte.
struct KeptCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

std::ostream& operator<<(std::ostream& out, const KeptCase& c) {
    return out << c.name;
}

// Holds what a careless rewrite would tidy up: indentation, blanks around '=', trailing blanks, a
// comment and blank lines between sections.
const char kEdited[] =
    "; edited by hand\n"
    "[Other]\n"
    "  Colour = blue  \n"
    "\n"
    "[SSL]\n"
    "HostName = old\n"
    "CityName=Bern\n"
    "\n"
    "[Last]\n"
    "Key=last\n";

// Our writer keeps the other lines as they were (Win32 under Wine reformats
// them, so these run on POSIX only).
const KeptCase kKeptCases[] = {
    {"replace_value", kEdited, "SSL", "HostName", "new",
     "; edited by hand\n[Other]\n  Colour = blue  \n\n[SSL]\nHostName=new\nCityName=Bern\n\n"
     "[Last]\nKey=last\n"},
    {"new_key_before_blank_separator", kEdited, "SSL", "ProfileData", "ABKZ",
     "; edited by hand\n[Other]\n  Colour = blue  \n\n[SSL]\nHostName = old\nCityName=Bern\n"
     "ProfileData=ABKZ\n\n[Last]\nKey=last\n"},
    {"value_stored_as_given", kEdited, "Last", "Key", "  two words  ",
     "; edited by hand\n[Other]\n  Colour = blue  \n\n[SSL]\nHostName = old\nCityName=Bern\n\n"
     "[Last]\nKey=  two words  \n"},
    {"crlf_file_stays_crlf", "[SSL]\r\n; note\r\n\r\nHostName=a\r\n", "SSL", "CityName", "b",
     "[SSL]\r\n; note\r\n\r\nHostName=a\r\nCityName=b\r\n"},
    {"last_line_without_line_end", "[SSL]\nHostName=a", "SSL", "CityName", "b",
     "[SSL]\nHostName=a\nCityName=b\n"},
    {"untouched_end_without_line_end", "[SSL]\nHostName=a\n[Last]\nKey=x", "SSL", "HostName", "b",
     "[SSL]\nHostName=b\n[Last]\nKey=x"},
    {"new_section_after_missing_line_end", "[SSL]\nHostName=a", "New", "Key", "v",
     "[SSL]\nHostName=a\n[New]\nKey=v\n"},
    {"deleted_key_keeps_blank_separator", "[SSL]\r\nHostName=a\r\n\r\n[Last]\r\nKey=x\r\n", "SSL",
     "HostName", nullptr, "[SSL]\r\n\r\n[Last]\r\nKey=x\r\n"},
    {"new_key_after_lone_cr_line", "[SSL]\rHostName=a\r\r[Last]\r", "SSL", "CityName", "b",
     "[SSL]\rHostName=a\rCityName=b\r\n\r[Last]\r"},
};

class ProfileKept : public ::testing::TestWithParam<KeptCase> {};

// A new key goes after the last line of its section that is not blank, so the blank separator
// stays in front of the next header. In "[SSL]\nHostName=a" the last line first gets its missing
// line end, or the new key would run into the value.
TEST_P(ProfileKept, OtherBytesUnchanged) {
    const KeptCase& c = GetParam();
    TempDir dir;
    fs::path file = dir.path() / "SSL.INI";
    WriteFile(file, c.before);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()));
    EXPECT_EQ(ReadFile(file), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileKept, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be read is never replaced: its other lines would be
// lost. A directory that cannot be written leaves the file as it was.
TEST(ProfileFile, UnreadableOrUnwritableFailsAndKeepsFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    fs::path file = dir.path() / "SSL.INI";
    WriteFile(file, "[SSL]\nHostName=old\n");

    // Write permission without read permission: overwriting would be possible, but the other lines
    // could not be carried over.
    ASSERT_EQ(chmod(file.c_str(), 0200), 0);
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("SSL", "HostName", "new", file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Readable again, so that the test itself can look at the contents.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(file), "[SSL]\nHostName=old\n");

    // The file itself is writable again; now the directory takes no new entries, so no replacement
    // can be put beside it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    // Both halves expect the same code, so without this reset the second check could pass on the
    // first one's error.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("SSL", "HostName", "new", file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Deleting files needs write permission on their directory, so it is given back before the
    // test ends.
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    EXPECT_EQ(ReadFile(file), "[SSL]\nHostName=old\n");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"SSL.INI"});
}

// The mode is compared exactly, so a single permission bit for group or others fails; a plain
// mkdir with 0777 under the common umask 022 would give 0755.
TEST(ProfileFile, StoreDirectoryIsOwnerOnly) {
    TempDir dir;
    fs::path store = dir.path() / "SSL";
    ASSERT_TRUE(CreateDirectoryA(store.c_str(), nullptr));
    EXPECT_EQ(ModeOf(store), 0700u);
}

}  // namespace
}  // namespace platform_test
