// The profile file through the platform's private profile calls, against
// real files in a temporary module directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "long_paths.h"
#include "profile.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::Separator;
using testing_support::TempDir;
using testing_support::WriteFile;

// The expected name is spelled out here so that the check of ProfileKeyName does not draw on that
// function itself.
struct KeyCase {
    ProfileKey key;
    const char* name;
};

// The eight keys, in the order the wizard writes them.
const KeyCase kKeys[] = {
    {ProfileKey::HostName, "HostName"},         {ProfileKey::CountryName, "CountryName"},
    {ProfileKey::StateName, "StateName"},       {ProfileKey::CityName, "CityName"},
    {ProfileKey::CompanyName, "CompanyName"},   {ProfileKey::DepartmentName, "DepartmentName"},
    {ProfileKey::EMailAddress, "EMailAddress"}, {ProfileKey::ProfileData, "ProfileData"},
};

// Gives each test a temporary module directory without a store, since some tests check what
// happens when SSL is missing. A test that needs the store calls MakeStore or creates the
// directories itself.
class Profile : public ::testing::Test {
  protected:
    void MakeStore() { fs::create_directories(store()); }
    fs::path store() const { return module_.path() / "SSL"; }
    fs::path file() const { return store() / "SSL.INI"; }
    const char* dir() const { return dir_.c_str(); }
    // Copies the text into a string before the temporary result of ReadProfileValue ends.
    std::string Read(ProfileKey key) const { return ReadProfileValue(dir(), key).text; }

    TempDir module_;
    // Has to stay below module_, because members are initialised in the order of declaration. It
    // also keeps the characters alive that dir() points to.
    std::string dir_ = module_.dir();
};

TEST_F(Profile, KeysAreNamedAndWrittenInOrder) {
    // Stops the test on a different count, as the loop uses one index for both lists.
    ASSERT_EQ(kProfileWriteOrder.size(), std::size(kKeys));
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        EXPECT_EQ(kProfileWriteOrder[i], kKeys[i].key) << i;
        EXPECT_STREQ(ProfileKeyName(kKeys[i].key), kKeys[i].name);
    }
    MakeStore();
    for (ProfileKey key : kProfileWriteOrder)
        ASSERT_TRUE(
            WriteProfileValue(dir(), key, (std::string("v-") + ProfileKeyName(key)).c_str()));

    // Comparing the whole file shows order and stray lines too: one section line, then for example
    // "HostName=v-HostName".
    std::vector<std::string> expected = {"[SSL]"};
    for (const auto& k : kKeys) expected.push_back(std::string(k.name) + "=v-" + k.name);
    EXPECT_EQ(ReadLines(file()), expected);
    for (const auto& k : kKeys) EXPECT_EQ(Read(k.key), std::string("v-") + k.name);
}

TEST_F(Profile, ValuesAreStoredAsGivenAndReadCutTo249) {
    MakeStore();
    struct Case {
        ProfileKey key;
        std::string value;
        std::string read_back;
    };
    // 300 characters lie well past the reading limit and 249 exactly on it, so the first must come
    // back cut and the second whole.
    const std::string long_value(300, 'v');
    const std::string edge(249, 'e');
    const Case cases[] = {
        {ProfileKey::HostName, "mail.example.com", "mail.example.com"},
        {ProfileKey::CountryName, "", ""},  // the key stays with an empty value
        {ProfileKey::CityName, long_value, long_value.substr(0, 249)},
        {ProfileKey::CompanyName, edge, edge},
        {ProfileKey::DepartmentName, "Mail & News = Dept.", "Mail & News = Dept."},
        {ProfileKey::ProfileData, "ISDYCSMSMOPV", "ISDYCSMSMOPV"},
    };
    // All writes come before the first read, so a write that damaged an earlier key would show.
    for (const auto& c : cases) ASSERT_TRUE(WriteProfileValue(dir(), c.key, c.value.c_str()));
    for (const auto& c : cases) EXPECT_EQ(Read(c.key), c.read_back) << ProfileKeyName(c.key);

    // Looks at the file itself, because Read gives the same empty text for an empty value and a
    // missing key, and cannot tell whether a long value was cut when written or when read.
    const auto lines = ReadLines(file());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "CountryName="), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "CityName=" + long_value), lines.end());

    // A later write replaces the value and keeps the others.
    ASSERT_TRUE(WriteProfileValue(dir(), ProfileKey::HostName, "relay.example.org"));
    EXPECT_EQ(Read(ProfileKey::HostName), "relay.example.org");
    EXPECT_EQ(Read(ProfileKey::ProfileData), "ISDYCSMSMOPV");
}

TEST_F(Profile, MissingFileSectionOrKeyReadsEmpty) {
    for (const auto& k : kKeys) EXPECT_EQ(Read(k.key), "") << "no SSL directory";
    MakeStore();
    for (const auto& k : kKeys) EXPECT_EQ(Read(k.key), "") << "no file";
    // The key exists here, but under another section, so it must not be found.
    WriteFile(file(), "[Other]\r\nHostName=elsewhere\r\n");
    EXPECT_EQ(Read(ProfileKey::HostName), "");
    WriteFile(file(), "[SSL]\r\nCityName=Bern\r\n");
    EXPECT_EQ(Read(ProfileKey::HostName), "");
    // Shows that the file is being read, so the empty HostName above comes from the missing key
    // alone.
    EXPECT_EQ(Read(ProfileKey::CityName), "Bern");
}

TEST_F(Profile, FirstWriteCreatesTheFileOnlyInAnExistingStore) {
    EXPECT_FALSE(WriteProfileValue(dir(), ProfileKey::HostName, "mail.example.com"));
    EXPECT_FALSE(fs::exists(store())) << "a profile write creates no directory";
    // Covers the whole module directory, so a file made beside the missing store would be noticed
    // as well.
    EXPECT_TRUE(fs::is_empty(module_.path()));

    MakeStore();
    ASSERT_FALSE(fs::exists(file()));
    ASSERT_TRUE(WriteProfileValue(dir(), ProfileKey::HostName, "mail.example.com"));
    EXPECT_EQ(ReadLines(file()), (std::vector<std::string>{"[SSL]", "HostName=mail.example.com"}));
}

// A directory where the profile file should be: every key reads empty, a
// write fails, and the directory keeps what it holds.
TEST_F(Profile, DirectoryInPlaceOfTheFileReadsEmptyAndRefusesWrites) {
    // Creates SSL and, inside it, a directory that bears the profile file's name.
    fs::create_directories(file());
    WriteFile(file() / "inside", "kept");
    EXPECT_EQ(Read(ProfileKey::HostName), "");
    EXPECT_FALSE(WriteProfileValue(dir(), ProfileKey::HostName, "mail.example.com"));
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(ReadFile(file() / "inside"), "kept");
    // A refused write must leave nothing behind; any additional file in the store would appear as
    // a second name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(store()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"SSL.INI"});
}

// A module directory that leaves exactly `room` characters for the relative
// name within 259, with its SSL directory.
std::string DirectoryLeaving(const TempDir& base, std::size_t room) {
    // The length includes the closing separator but not the SSL directory added below. A room of
    // 11 gives a directory text of 248 characters. The text of base has to be no longer than the
    // result, as it is only extended.
    const std::string dir = store_testing::DirectoryOfLength(base, 259 - room);
    fs::create_directories(fs::path(dir) / "SSL");
    return dir;
}

TEST(ProfilePath, WholePathOf259WorksAndLongerTouchesNoOtherFile) {
    // 3 + 1 + 7 = 11 characters, so the directory of 248 makes a path of exactly 259.
    const std::string relative = std::string("SSL") + Separator() + "SSL.INI";
    TempDir fits_base;
    const std::string fits = DirectoryLeaving(fits_base, relative.size());
    ASSERT_EQ((fits + relative).size(), 259u);
    ASSERT_TRUE(WriteProfileValue(fits.c_str(), ProfileKey::HostName, "mail.example.com"));
    EXPECT_STREQ(ReadProfileValue(fits.c_str(), ProfileKey::HostName).text, "mail.example.com");

    // One character more: cut to 259 the path would name SSL.IN, which holds
    // a profile. It is neither read nor written, and nothing else is made.
    TempDir long_base;
    // Room for 10 gives a directory of 249 and a whole path of 260, one past the limit.
    const std::string too_long = DirectoryLeaving(long_base, relative.size() - 1);
    const fs::path cut((too_long + relative).substr(0, 259));
    const std::string cut_text = "[SSL]\r\nHostName=not.this.one\r\n";
    // The decoy holds a valid HostName, so reading through a cut path would return "not.this.one"
    // instead of an empty text, and writing through it would change the contents compared below.
    WriteFile(cut, cut_text);
    EXPECT_STREQ(ReadProfileValue(too_long.c_str(), ProfileKey::HostName).text, "");
    EXPECT_FALSE(WriteProfileValue(too_long.c_str(), ProfileKey::HostName, "mail.example.com"));
    EXPECT_EQ(ReadFile(cut), cut_text);
    // The decoy must remain the only entry, which rules out a new SSL.INI or any other file from
    // the failed write.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(fs::path(too_long) / "SSL"))
        entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<fs::path>{cut.filename()});
}

}  // namespace
