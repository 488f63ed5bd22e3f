// The wizard's texts: host texts filled with a path, and which host names
// the profile reader gives back as empty.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "profile.h"
#include "test_support.h"
#include "wizard.h"

namespace {

// One row of the table: FillPathFormat run on format and path must give exactly expected. The name
// becomes part of the test's name, so it must be unique and hold only letters and digits.
struct FillCase {
    const char* name;
    std::string format;
    std::string path;
    std::string expected;
};

// The rows pin down these rules: the first %s takes the path, a later one stays as text, %%
// shrinks to one percent sign, and other conversions are copied unchanged. The path itself is not
// scanned, so percent signs in it survive. In "%%s then %s" the pair is consumed first, leaving a
// plain "s", and the path goes to the second %s. Output stops at 1023 characters: 1000 letters
// leave room for 23 of the path's 100, and 2000 letters never reach the %s.
std::vector<FillCase> FillCases() {
    return {
        {"OnePath", "Saved as:\r\n\r\n%s\r\n\r\nSend it.", "C:\\Q\\SSL\\SERVER.CSR",
         "Saved as:\r\n\r\nC:\\Q\\SSL\\SERVER.CSR\r\n\r\nSend it."},
        {"SecondPathStaysText", "%s and %s", "/p", "/p and %s"},
        {"OtherConversionsStayText", "%d %x %n %p %S %ls: %s", "/p", "%d %x %n %p %S %ls: /p"},
        {"PercentPairIsOnePercent", "100%% sure: %s", "/p", "100% sure: /p"},
        {"PercentPairBeforeS", "%%s then %s", "/p", "%s then /p"},
        {"LonePercentAtTheEnd", "%s 50%", "/p", "/p 50%"},
        {"NoPath", "nothing to fill", "/p", "nothing to fill"},
        {"PathHoldingPercents", "[%s]", "/a%s%%b", "[/a%s%%b]"},
        {"CutAt1023", std::string(1000, 'a') + "%s tail", std::string(100, 'p'),
         std::string(1000, 'a') + std::string(23, 'p')},
        {"LongFormatCut", std::string(2000, 'f') + "%s", "/p", std::string(1023, 'f')},
        {"EmptyFormat", "", "/p", ""},
    };
}

class FillPathFormat : public testing::TestWithParam<FillCase> {};

TEST_P(FillPathFormat, FillsOnlyTheFirstPath) {
    const FillCase& c = GetParam();
    // Sixteen spare bytes follow the size the function may use. All are set to 'X' beforehand, so
    // a write past the limit shows up as a changed byte.
    char out[wizard::kFilledTextSize + 16];
    std::memset(out, 'X', sizeof out);
    wizard::FillPathFormat(c.format.c_str(), c.path.c_str(), out);
    EXPECT_EQ(std::string(out), c.expected);
    // Nothing written past the 1024-character buffer.
    for (std::size_t i = wizard::kFilledTextSize; i < sizeof out; ++i) EXPECT_EQ(out[i], 'X');
}

INSTANTIATE_TEST_SUITE_P(Texts, FillPathFormat, testing::ValuesIn(FillCases()),
                         [](const testing::TestParamInfo<FillCase>& info) {
                             return info.param.name;
                         });

// ReadsBackEmpty against the platform's own profile calls: write the host
// name, read it back, and see whether anything is left to key the
// scrambling.
struct HostNameCase {
    const char* name;
    const char* host_name;
};

// The table carries no expected result: whatever the profile reader returns for the same name is
// the answer ReadsBackEmpty has to match.
class ReadsBackEmpty : public testing::TestWithParam<HostNameCase> {};

// Each case gets its own temporary module directory, so no value from another case can be read
// back. A failed write ends the test at once, since comparing with a name that was never stored
// would mean nothing.
TEST_P(ReadsBackEmpty, AgreesWithTheProfileReader) {
    testing_support::TempDir module;
    std::filesystem::create_directory(module.path() / "SSL");
    const std::string dir = module.dir();
    ASSERT_TRUE(WriteProfileValue(dir.c_str(), ProfileKey::HostName, GetParam().host_name));
    bool empty = ReadProfileValue(dir.c_str(), ProfileKey::HostName).text[0] == '\0';
    EXPECT_EQ(wizard::ReadsBackEmpty(GetParam().host_name), empty);
}

// Blanks, tabs and quotes are where stored and returned text can differ. The names with letters in
// them guard against an answer that is too eager to say empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadsBackEmpty,
    testing::Values(HostNameCase{"Empty", ""}, HostNameCase{"Blank", " "},
                    HostNameCase{"Blanks", "   "}, HostNameCase{"Tabs", "\t \t"},
                    HostNameCase{"LeadingBlank", " mail.example.test"},
                    HostNameCase{"TrailingBlanks", "mail  "}, HostNameCase{"OneLetter", "m"},
                    HostNameCase{"EmptyQuotes", "\"\""}, HostNameCase{"EmptySingleQuotes", "''"},
                    HostNameCase{"QuotedBlank", "\" \""}, HostNameCase{"QuotedName", "\"mail\""},
                    HostNameCase{"LoneQuote", "\""}),
    [](const testing::TestParamInfo<HostNameCase>& info) { return info.param.name; });

}  // namespace
