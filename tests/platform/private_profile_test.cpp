// The private profile calls as the store uses them. The same cases run
// against the real Win32 calls under Wine and against our POSIX stand-ins,
// so that both platforms read and write the profile file alike.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"
#include "winapi.h"

namespace platform_test {
namespace {

using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr DWORD kValueBuffer = 250;  // what every reader of the store passes

// A value of n characters that shows where it was cut.
std::string Numbered(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('0' + i % 10);
    return text;
}

std::string Read(const std::string& file, const char* section, const char* key,
                 const char* default_text, DWORD size = kValueBuffer) {
    std::vector<char> buffer(size + 8, '#');
    DWORD count =
        GetPrivateProfileStringA(section, key, default_text, buffer.data(), size, file.c_str());
    std::string value(buffer.data());
    EXPECT_EQ(count, value.size()) << "the count is the number of characters copied";
    return value;
}

struct ReadCase {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    const char* section;
    const char* key;
    const char* default_text;
    DWORD size;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
    return out << c.name;
}

const std::string kStore =
    "; written by the wizard\n"
    "[SSL]\n"
    "HostName=mail.example.org\n"
    "CountryName=\n"
    "\n"
    "[Other]\n"
    "StateName=elsewhere\n";

std::vector<ReadCase> ReadCases() {
    return {
        {"missing_file", std::nullopt, "SSL", "HostName", "dflt", kValueBuffer, "dflt"},
        {"missing_section", "[Other]\nHostName=x\n", "SSL", "HostName", "dflt", kValueBuffer,
         "dflt"},
        {"missing_key", kStore, "SSL", "StateName", "dflt", kValueBuffer, "dflt"},
        {"null_default_is_empty", kStore, "SSL", "CityName", nullptr, kValueBuffer, ""},
        {"default_loses_trailing_spaces", kStore, "SSL", "CityName", "dflt  ", kValueBuffer,
         "dflt"},
        {"default_keeps_trailing_tab", kStore, "SSL", "CityName", "dflt \t ", kValueBuffer,
         "dflt \t"},
        {"default_keeps_leading_blanks", kStore, "SSL", "CityName", "  dflt", kValueBuffer,
         "  dflt"},
        {"plain_value", kStore, "SSL", "HostName", "", kValueBuffer, "mail.example.org"},
        {"empty_value_is_not_the_default", kStore, "SSL", "CountryName", "dflt", kValueBuffer, ""},
        {"names_ignore_case", "[ssl]\nhostname=mail\n", "SSL", "HostName", "", kValueBuffer,
         "mail"},
        {"blanks_around_key_and_value_dropped", "[SSL]\n  HostName =   mail example  \t\n", "SSL",
         "HostName", "", kValueBuffer, "mail example"},
        {"crlf_file", "[SSL]\r\nHostName=mail\r\nProfileData=ABKZ\r\n", "SSL", "HostName", "",
         kValueBuffer, "mail"},
        {"crlf_last_key", "[SSL]\r\nHostName=mail\r\nProfileData=ABKZ\r\n", "SSL", "ProfileData",
         "", kValueBuffer, "ABKZ"},
        {"last_line_without_line_end", "[SSL]\nHostName=mail", "SSL", "HostName", "", kValueBuffer,
         "mail"},
        {"value_of_300_gives_first_249", "[SSL]\nProfileData=" + Numbered(300) + "\n", "SSL",
         "ProfileData", "", kValueBuffer, Numbered(249)},
        {"value_of_249_fits", "[SSL]\nProfileData=" + Numbered(249) + "\n", "SSL", "ProfileData",
         "", kValueBuffer, Numbered(249)},
        {"small_buffer_cuts", kStore, "SSL", "HostName", "", 5, "mail"},
        {"buffer_of_one_gives_empty", kStore, "SSL", "HostName", "", 1, ""},
        {"double_quotes_removed", "[SSL]\nCompanyName=\"Example Ltd\"\n", "SSL", "CompanyName", "",
         kValueBuffer, "Example Ltd"},
        {"single_quotes_removed", "[SSL]\nCompanyName='Example'\n", "SSL", "CompanyName", "",
         kValueBuffer, "Example"},
        {"unbalanced_quote_kept", "[SSL]\nCompanyName=\"Example\n", "SSL", "CompanyName", "",
         kValueBuffer, "\"Example"},
        {"key_of_another_section_not_seen", kStore, "Other", "HostName", "dflt", kValueBuffer,
         "dflt"},
        {"lines_before_any_section_not_seen", "HostName=top\n[SSL]\n", "SSL", "HostName", "dflt",
         kValueBuffer, "dflt"},
        {"line_without_equals_is_no_key", "[SSL]\nHostName\n", "SSL", "HostName", "dflt",
         kValueBuffer, "dflt"},
        {"blanks_inside_brackets", "[ SSL ]\nHostName=mail\n", "SSL", "HostName", "", kValueBuffer,
         "mail"},
        {"only_the_first_of_two_same_sections", "[SSL]\nHostName=one\n[ssl]\nCityName=two\n", "SSL",
         "CityName", "dflt", kValueBuffer, "dflt"},
    };
}

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, GivesWhatWin32Gives) {
    const ReadCase& c = GetParam();
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    if (c.file) WriteFile(file, *c.file);
    EXPECT_EQ(Read(file, c.section, c.key, c.default_text, c.size), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The key names of a section as a list, each terminated, the list ended by
// one more terminator; a missing section gives the default.
TEST(ProfileKeyList, ListsKeysOfOneSection) {
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    WriteFile(file, kStore);
    char buffer[64];
    DWORD count = GetPrivateProfileStringA("ssl", nullptr, "", buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(std::string(buffer, count + 1), std::string("HostName\0CountryName\0\0", 22));
    count =
        GetPrivateProfileStringA("Missing", nullptr, "dflt", buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(std::string(buffer, count), "dflt");
}

struct Write {
    const char* section;
    const char* key;    // null: delete the section
    const char* value;  // null: delete the key
};

// Canonical CRLF files, which Win32 and our writer leave byte for byte the
// same apart from the change.
struct ExactWriteCase {
    const char* name;
    const char* before;
    Write write;
    const char* after;
};

std::ostream& operator<<(std::ostream& out, const ExactWriteCase& c) {
    return out << c.name;
}

const char kCrlfStore[] = "[SSL]\r\nHostName=old\r\nCityName=Bern\r\n[Other]\r\nKeep=yes\r\n";

const ExactWriteCase kExactWriteCases[] = {
    {"replaces_value_in_place",
     kCrlfStore,
     {"SSL", "HostName", "new.example.org"},
     "[SSL]\r\nHostName=new.example.org\r\nCityName=Bern\r\n[Other]\r\nKeep=yes\r\n"},
    {"keeps_stored_spelling_of_key",
     kCrlfStore,
     {"ssl", "HOSTNAME", "x"},
     "[SSL]\r\nHostName=x\r\nCityName=Bern\r\n[Other]\r\nKeep=yes\r\n"},
    {"new_key_at_end_of_its_section",
     kCrlfStore,
     {"SSL", "ProfileData", "ABKZ"},
     "[SSL]\r\nHostName=old\r\nCityName=Bern\r\nProfileData=ABKZ\r\n[Other]\r\nKeep=yes\r\n"},
    {"new_section_at_end_of_file",
     kCrlfStore,
     {"New", "Key", "v"},
     "[SSL]\r\nHostName=old\r\nCityName=Bern\r\n[Other]\r\nKeep=yes\r\n[New]\r\nKey=v\r\n"},
    {"empty_value_stored_as_key_and_equals",
     kCrlfStore,
     {"SSL", "CityName", ""},
     "[SSL]\r\nHostName=old\r\nCityName=\r\n[Other]\r\nKeep=yes\r\n"},
    {"null_value_deletes_key",
     kCrlfStore,
     {"SSL", "HostName", nullptr},
     "[SSL]\r\nCityName=Bern\r\n[Other]\r\nKeep=yes\r\n"},
    {"null_key_deletes_section", kCrlfStore, {"SSL", nullptr, nullptr}, "[Other]\r\nKeep=yes\r\n"},
};

class ProfileExactWrite : public ::testing::TestWithParam<ExactWriteCase> {};

TEST_P(ProfileExactWrite, ChangesOnlyTheValue) {
    const ExactWriteCase& c = GetParam();
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    WriteFile(file, c.before);
    ASSERT_TRUE(
        WritePrivateProfileStringA(c.write.section, c.write.key, c.write.value, file.c_str()));
    EXPECT_EQ(ReadFile(file), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileExactWrite, ::testing::ValuesIn(kExactWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A new file holds the keys in the order written, an empty text as "key=".
TEST(ProfileWrite, NewFileListsKeysInWriteOrder) {
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "HostName", "mail.example.org", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "CountryName", "", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "ProfileData", "ABKZ", file.c_str()));
    // Win32 writes CRLF, our POSIX writer LF for a new file.
    EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"[SSL]", "HostName=mail.example.org",
                                                         "CountryName=", "ProfileData=ABKZ"}));
    EXPECT_EQ(Read(file, "SSL", "CountryName", "dflt"), "");
}

// A hand-edited LF file: Win32 may reformat the lines it rewrites, but every
// other value, section and comment survives a write.
TEST(ProfileWrite, OtherContentSurvives) {
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    WriteFile(file,
              "; keep this comment\n"
              "[Other]\n"
              "  Colour = blue  \n"
              "\n"
              "[SSL]\n"
              "HostName=old\n"
              "CityName=Bern\n"
              "\n"
              "[Last]\n"
              "Key=last\n");
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "HostName", "new", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "ProfileData", "ABKZ", file.c_str()));
    EXPECT_EQ(Read(file, "SSL", "HostName", "dflt"), "new");
    EXPECT_EQ(Read(file, "SSL", "ProfileData", "dflt"), "ABKZ");
    EXPECT_EQ(Read(file, "SSL", "CityName", "dflt"), "Bern");
    EXPECT_EQ(Read(file, "Other", "Colour", "dflt"), "blue");
    EXPECT_EQ(Read(file, "Last", "Key", "dflt"), "last");
    std::vector<std::string> lines = ReadLines(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "; keep this comment");
}

// What a reader sees of written values: the limit and the trimming hold for
// values the writer stored.
TEST(ProfileWrite, ReaderSeesWrittenValueWithinLimits) {
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    ASSERT_TRUE(
        WritePrivateProfileStringA("SSL", "ProfileData", Numbered(300).c_str(), file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "CompanyName", "  Example Ltd  ", file.c_str()));
    EXPECT_EQ(Read(file, "SSL", "ProfileData", ""), Numbered(249));
    EXPECT_EQ(Read(file, "SSL", "CompanyName", ""), "Example Ltd");
}

// A private profile write creates no directory: it fails, and nothing is
// made.
TEST(ProfileWrite, MissingDirectoryFailsAndCreatesNothing) {
    TempDir dir;
    auto missing = dir.path() / "SSL";
    std::string file = (missing / "SSL.INI").string();
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("SSL", "HostName", "mail", file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(testing_support::fs::exists(missing));
    EXPECT_EQ(Read(file, "SSL", "HostName", "dflt"), "dflt");
}

}  // namespace
}  // namespace platform_test
