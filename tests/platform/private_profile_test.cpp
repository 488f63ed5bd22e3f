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

using namespace std::literals;

using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::TempDir;
using testing_support::WriteFile;

// Room for 249 characters and the terminator, so the 250th character of a longer value is the
// first to be lost.
constexpr DWORD kValueBuffer = 250;  // what every reader of the store passes

// A value of n characters that shows where it was cut.
std::string Numbered(std::size_t n) {
    std::string text;
    // Digits repeat by position, so the last one gives away the length: Numbered(12) is
    // "012345678901", and a text cut to 249 characters ends in the '8' of index 248. One character
    // too many or too few changes that last digit.
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('0' + i % 10);
    return text;
}

// Reads one value and checks the returned count on the way. That check does not stop the test, so
// the caller still compares the value and a failure shows both. A null default_text is allowed and
// reads as empty, as the case null_default_is_empty expects.
std::string Read(const std::string& file, const char* section, const char* key,
                 const char* default_text, DWORD size = kValueBuffer) {
    // Filled with '#' rather than zeros, so that the terminator which ends the value must have
    // been written by the call. The call is told size, not the vector's real length, which is
    // eight bytes more.
    std::vector<char> buffer(size + 8, '#');
    DWORD count =
        GetPrivateProfileStringA(section, key, default_text, buffer.data(), size, file.c_str());
    // Built up to the first terminator and not from count, which keeps the check of the count
    // independent: for "mail" in a buffer of 5 it must be 4, so neither the buffer size nor a
    // count that includes the terminator passes.
    std::string value(buffer.data());
    EXPECT_EQ(count, value.size()) << "the count is the number of characters copied";
    return value;
}

// A UTF-16 file: its byte-order mark, then the text in the mark's order
// (little endian without one).
std::string Utf16(const char* mark, std::u16string_view text) {
    // The mark may be a C string because neither FF FE nor FE FF holds a zero byte. The text is a
    // view with its own length, so a zero unit inside it survives if the caller passes a literal
    // with the sv suffix; a plain literal would end there.
    std::string bytes = mark;
    // Just the mark FE FF selects big endian. An empty mark falls through to little endian, which
    // gives a file of UTF-16 bytes that nothing announces as such.
    const bool big = bytes == "\xFE\xFF";
    // Goes by code units, not characters: U+1F600 arrives as two surrogates and gives four bytes.
    // The letter 'S' (0x0053) becomes 53 00 in little endian and 00 53 in big endian.
    for (char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += big ? high : low;
        bytes += big ? low : high;
    }
    return bytes;
}

// One lookup in one file. The contents and the expected value are std::string so that they can
// hold zero and high bytes; section and key are C strings because they go to the call as they are.
struct ReadCase {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    const char* section;
    const char* key;
    // Mostly "dflt" where a missing key must be told from an empty value: the first then reads as
    // "dflt", the second as "". Null is allowed.
    const char* default_text;
    // The size given to the call, terminator included: with 5, "mail.example.org" reads as "mail",
    // and with 1 there is room for the terminator alone.
    DWORD size;
    std::string expected;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the struct
// as raw bytes. It must stay in the struct's own namespace to be found. The other case types below
// have one for the same reason.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
    return out << c.name;
}

// The gaps matter as much as the entries: CityName is nowhere, StateName stands only under
// [Other], and CountryName is present but empty. So the cases can tell a missing key, a key of
// another section and an empty value apart.
const std::string kStore =
    "; written by the wizard\n"
    "[SSL]\n"
    "HostName=mail.example.org\n"
    "CountryName=\n"
    "\n"
    "[Other]\n"
    "StateName=elsewhere\n";

// Two things to mind when adding a row. Contents with a zero byte need the s or sv suffix, or they
// end at that byte. A hex escape takes in all hex digits that follow, so a literal such as "\xFF"
// "b" is split to keep the letter out of the escape.
std::vector<ReadCase> ReadCases() {
    // Some expectations worked out: in "HostName=ma\ril=x" the lone CR ends the line, which leaves
    // HostName as "ma" and makes a key "il" with value "x". In code page 1252 the euro sign U+20AC
    // is byte 0x80, so U+0080 itself has no place there and gives '?', while U+0081 keeps its
    // number. In UTF-8 the overlong C0 AF gives two '?', one for each byte, but the cut sequence
    // E2 82 gives a single one.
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
        // Line ends: a CR or an LF ends a line, and a run of them ends one.
        {"cr_cr_lf_line_ends", "[SSL]\r\r\nHostName=mail\r\r\nCityName=Bern\r\r\n", "SSL",
         "CityName", "", kValueBuffer, "Bern"},
        {"lone_cr_line_ends", "[SSL]\rHostName=mail\rCityName=Bern\r", "SSL", "HostName", "",
         kValueBuffer, "mail"},
        {"lone_cr_line_ends_last_key", "[SSL]\rHostName=mail\rCityName=Bern\r", "SSL", "CityName",
         "", kValueBuffer, "Bern"},
        {"lone_cr_ends_a_value", "[SSL]\nHostName=ma\ril=x\n", "SSL", "HostName", "", kValueBuffer,
         "ma"},
        {"lone_cr_starts_a_key", "[SSL]\nHostName=ma\ril=x\n", "SSL", "il", "", kValueBuffer, "x"},
        {"cr_inside_a_key_name", "[SSL]\nHost\rName=mail\n", "SSL", "Name", "", kValueBuffer,
         "mail"},
        // Section lines: a '[' needs a ']', and the name runs to the last one.
        {"bracket_without_close_is_no_section", "[SSL\nHostName=mail\n", "SSL", "HostName", "dflt",
         kValueBuffer, "dflt"},
        {"bracket_without_close_stays_in_section", "[SSL]\nHostName=one\n[Other\nCityName=two\n",
         "SSL", "CityName", "", kValueBuffer, "two"},
        {"bracket_without_close_is_a_key_line", "[SSL]\n[Other=x\n", "SSL", "[Other", "",
         kValueBuffer, "x"},
        {"name_runs_to_last_bracket_not_first", "[SSL]x]\nHostName=mail\n", "SSL", "HostName",
         "dflt", kValueBuffer, "dflt"},
        {"name_runs_to_last_bracket", "[SSL]x]\nHostName=mail\n", "SSL]x", "HostName", "",
         kValueBuffer, "mail"},
        {"name_to_last_bracket_trimmed", "[ SSL ]x]\nHostName=mail\n", " SSL ]x", "HostName", "",
         kValueBuffer, "mail"},
        {"text_after_last_bracket_dropped", "[SSL] junk\nHostName=mail\n", "SSL", "HostName", "",
         kValueBuffer, "mail"},
        {"asked_key_name_trimmed", "[SSL]\nHostName=mail\n", "SSL", " HostName ", "", kValueBuffer,
         "mail"},
        // Trimming: VT, FF and the end-of-file mark 0x1A count as blanks.
        {"vt_around_value_dropped", "[SSL]\nHostName=\vmail\v\n", "SSL", "HostName", "",
         kValueBuffer, "mail"},
        {"ff_around_value_dropped", "[SSL]\nHostName=\fmail\f\n", "SSL", "HostName", "",
         kValueBuffer, "mail"},
        {"eof_mark_around_value_dropped", "[SSL]\nHostName=\x1Amail\x1A\n", "SSL", "HostName", "",
         kValueBuffer, "mail"},
        {"eof_mark_around_key_dropped", "[SSL]\n\x1AHostName\x1A=mail\n", "SSL", "HostName", "",
         kValueBuffer, "mail"},
        {"vt_around_section_line_dropped", "\v[SSL]\v\nHostName=mail\n", "SSL", "HostName", "",
         kValueBuffer, "mail"},
        {"eof_mark_as_last_line", "[SSL]\nHostName=mail\n\x1A", "SSL", "HostName", "", kValueBuffer,
         "mail"},
        {"eof_mark_and_ff_inside_kept",
         "[SSL]\nHostName=m\x1A"
         "a\fil\n",
         "SSL", "HostName", "", kValueBuffer,
         "m\x1A"
         "a\fil"},
        {"other_controls_and_8_bit_blanks_kept", "[SSL]\nHostName=\x01\x1C\x85\xA0mail\xA0\n",
         "SSL", "HostName", "", kValueBuffer, "\x01\x1C\x85\xA0mail\xA0"},
        // A zero byte ends a value and a name.
        {"zero_byte_ends_value", "[SSL]\nHostName=ma\0il\nCityName=Bern\n"s, "SSL", "HostName", "",
         kValueBuffer, "ma"},
        {"zero_byte_ends_nothing_else", "[SSL]\nHostName=ma\0il\nCityName=Bern\n"s, "SSL",
         "CityName", "", kValueBuffer, "Bern"},
        {"zero_byte_ends_key_name", "[SSL]\nHost\0Name=mail\n"s, "SSL", "Host", "", kValueBuffer,
         "mail"},
        // Keys: ';' and '#' start ordinary names; the first of two keys counts.
        {"semicolon_starts_a_key_name", "[SSL]\n;HostName=mail\n", "SSL", ";HostName", "",
         kValueBuffer, "mail"},
        {"semicolon_line_is_not_the_key", "[SSL]\n;HostName=mail\n", "SSL", "HostName", "dflt",
         kValueBuffer, "dflt"},
        {"hash_starts_a_key_name", "[SSL]\n#HostName=mail\n", "SSL", "#HostName", "", kValueBuffer,
         "mail"},
        {"empty_key_name", "[SSL]\n=mail\n", "SSL", "", "", kValueBuffer, "mail"},
        {"first_of_two_same_keys", "[SSL]\nHostName=one\nHostName=two\n", "SSL", "HostName", "",
         kValueBuffer, "one"},
        {"lone_quote_kept", "[SSL]\nHostName=\"\n", "SSL", "HostName", "", kValueBuffer, "\""},
        {"empty_quotes_give_empty", "[SSL]\nHostName=\"\"\n", "SSL", "HostName", "dflt",
         kValueBuffer, ""},
        {"quotes_inside_blanks_removed", "[SSL]\nHostName= \"mail\" \n", "SSL", "HostName", "",
         kValueBuffer, "mail"},
        // Unicode files, told by their byte-order mark; values come in code page 1252.
        {"utf16le_with_bom", Utf16("\xFF\xFE", u"[SSL]\r\nHostName=mail\r\n"), "SSL", "HostName",
         "", kValueBuffer, "mail"},
        {"utf16be_with_bom", Utf16("\xFE\xFF", u"[SSL]\r\nHostName=mail\r\n"), "SSL", "HostName",
         "", kValueBuffer, "mail"},
        {"utf16le_without_bom_is_ansi", Utf16("", u"[SSL]\r\nHostName=mail\r\n"), "SSL", "HostName",
         "dflt", kValueBuffer, "dflt"},
        {"utf8_with_bom", "\xEF\xBB\xBF[SSL]\r\nHostName=mail\r\n", "SSL", "HostName", "",
         kValueBuffer, "mail"},
        {"utf16_letters_in_code_page", Utf16("\xFF\xFE", u"[SSL]\r\nHostName=m\u00E4il\r\n"), "SSL",
         "HostName", "", kValueBuffer, "m\xE4il"},
        {"utf16_beyond_code_page", Utf16("\xFF\xFE", u"[SSL]\r\nHostName=\u20ACx\u4E2D\r\n"), "SSL",
         "HostName", "", kValueBuffer, "\x80x?"},
        {"utf16_c1_controls", Utf16("\xFF\xFE", u"[SSL]\r\nHostName=\u0080\u0081\u009F\r\n"), "SSL",
         "HostName", "", kValueBuffer, "?\x81?"},
        {"utf16_surrogate_pair", Utf16("\xFF\xFE", u"[SSL]\r\nHostName=a\U0001F600b\r\n"), "SSL",
         "HostName", "", kValueBuffer, "a??b"},
        {"utf16_lone_cr_and_vt", Utf16("\xFF\xFE", u"[SSL]\r\rHostName=\vmail\r"), "SSL",
         "HostName", "", kValueBuffer, "mail"},
        {"utf16_odd_last_byte", Utf16("\xFF\xFE", u"[SSL]\r\nHostName=mail\r\n") + "x", "SSL",
         "HostName", "", kValueBuffer, "mail"},
        {"utf16_zero_ends_nothing_else",
         Utf16("\xFF\xFE", u"[SSL]\r\nHostName=ma\0il\r\nCityName=x\r\n"sv), "SSL", "CityName", "",
         kValueBuffer, "x"},
        {"utf8_letters_in_code_page", "\xEF\xBB\xBF[SSL]\r\nHostName=m\xC3\xA4il\r\n", "SSL",
         "HostName", "", kValueBuffer, "m\xE4il"},
        {"utf8_euro_and_beyond", "\xEF\xBB\xBF[SSL]\r\nHostName=\xE2\x82\xACx\xE4\xB8\xAD\r\n",
         "SSL", "HostName", "", kValueBuffer, "\x80x?"},
        {"utf8_bad_byte",
         "\xEF\xBB\xBF[SSL]\r\nHostName=a\xFF"
         "b\r\n",
         "SSL", "HostName", "", kValueBuffer, "a?b"},
        {"utf8_overlong",
         "\xEF\xBB\xBF[SSL]\r\nHostName=a\xC0\xAF"
         "b\r\n",
         "SSL", "HostName", "", kValueBuffer, "a??b"},
        {"utf8_cut_sequence", "\xEF\xBB\xBF[SSL]\r\nHostName=a\xE2\x82\r\n", "SSL", "HostName", "",
         kValueBuffer, "a?"},
        {"ansi_high_bytes_as_they_are", "[SSL]\r\nHostName=\x80\x81\x9F\xE4\r\n", "SSL", "HostName",
         "", kValueBuffer, "\x80\x81\x9F\xE4"},
    };
}

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, GivesWhatWin32Gives) {
    const ReadCase& c = GetParam();
    TempDir dir;
    // The name carries its directory, because Win32 looks for a bare file name in the Windows
    // directory and not in the current one.
    std::string file = (dir.path() / "SSL.INI").string();
    // Without contents the path names no file in a directory that does exist, which is not the
    // same case as an empty file.
    if (c.file) WriteFile(file, *c.file);
    EXPECT_EQ(Read(file, c.section, c.key, c.default_text, c.size), c.expected);
}

// The row's name becomes part of the test's name, so it must be unique within the table and made
// of letters, digits and underscores; GoogleTest refuses others. The same holds for the other
// tables.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The key names of a section as a list, each terminated, the list ended by
// one more terminator; a missing section gives the default.
TEST(ProfileKeyList, ListsKeysOfOneSection) {
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    WriteFile(file, kStore);
    char buffer[64];
    // A null key asks for the list of names instead of a value. The section is asked for as "ssl"
    // though the file says [SSL], so the list must ignore case as a single lookup does.
    DWORD count = GetPrivateProfileStringA("ssl", nullptr, "", buffer, sizeof buffer, file.c_str());
    // The count leaves out the final terminator: 8 + 1 for HostName and 11 + 1 for CountryName
    // make 21, so count + 1 takes in the closing zero and gives 22. The length is written out
    // because the literal holds zeros. CountryName is listed although its value is empty, and
    // StateName of [Other] is not.
    EXPECT_EQ(std::string(buffer, count + 1), std::string("HostName\0CountryName\0\0", 22));
    count =
        GetPrivateProfileStringA("Missing", nullptr, "dflt", buffer, sizeof buffer, file.c_str());
    // The default comes back as a plain text, not as a list: the count is 4, with no second
    // terminator counted.
    EXPECT_EQ(std::string(buffer, count), "dflt");
}

// The arguments of one write, passed on unchanged. Null and empty differ: a null value removes the
// key's line, while "" stores "CityName=" with nothing behind the equals sign.
struct Write {
    const char* section;
    const char* key;    // null: delete the section
    const char* value;  // null: delete the key
};

// Canonical CRLF files, which Win32 and our writer leave byte for byte the
// same apart from the change.
struct ExactWriteCase {
    const char* name;
    // Both file texts of this struct are C strings and so cannot hold a zero byte; contents with
    // zeros belong in RewriteCase, which uses std::string.
    const char* before;
    Write write;
    const char* after;
};

std::ostream& operator<<(std::ostream& out, const ExactWriteCase& c) {
    return out << c.name;
}

// The second section is there to catch a write that runs too far: a new key of [SSL] must land
// before [Other], and deleting [SSL] must stop at that header and leave Keep=yes alone.
const char kCrlfStore[] = "[SSL]\r\nHostName=old\r\nCityName=Bern\r\n[Other]\r\nKeep=yes\r\n";

// Each row starts from the same store and makes one change. For example, writing "x" to "HOSTNAME"
// in "ssl" finds the line "HostName=old" regardless of case and turns it into "HostName=x", with
// the spelling of the file and not that of the caller. A section that is not there yet is added as
// a header and its key after the last line.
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
    // Stops the test on failure, since comparing the file after a failed write would only repeat
    // the same fault in a less clear form.
    ASSERT_TRUE(
        WritePrivateProfileStringA(c.write.section, c.write.key, c.write.value, file.c_str()));
    // Compares the whole file instead of reading the value back, so a changed line end, a moved
    // key or a damaged neighbour shows up too.
    EXPECT_EQ(ReadFile(file), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileExactWrite, ::testing::ValuesIn(kExactWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that Win32 rewrites in its own form and our writer changes in place:
// both must read back the written value and every other one alike, and keep
// a Unicode file's encoding.
struct Readback {
    const char* section;
    const char* key;
    std::string expected;
};

struct RewriteCase {
    const char* name;
    std::string before;
    Write write;
    // These are read with "dflt" as the default, so a key lost in the write shows up as "dflt"
    // instead of passing for an empty value.
    std::vector<Readback> reads;
    // Shows that the byte-order mark and the encoding behind it were kept: FF FE 5B 00 53 00 is
    // the little-endian mark followed by "[S". In files without a mark it shows that the old first
    // line is still first.
    std::string starts_with;  // the file's first bytes afterwards
};

std::ostream& operator<<(std::ostream& out, const RewriteCase& c) {
    return out << c.name;
}

// Values are handed over in code page 1252 whatever the file's encoding, so a write has to convert
// and a read has to convert back: "B\xE4rn" holds U+00E4, which is C3 A4 in the UTF-8 file, and
// "x\x80" holds the euro sign. Both must come back as the same single bytes.
std::vector<RewriteCase> RewriteCases() {
    // In two rows the section written to only seems to be there. "[Other" has no closing bracket
    // and "[SSL]x]" names the section "SSL]x", so the write must not put its key under those
    // lines, and what was readable below them must stay readable under its old section.
    return {
        {"utf16le_stays_utf16le",
         Utf16("\xFF\xFE", u"[SSL]\r\nHostName=mail\r\n"),
         {"SSL", "CityName", "B\xE4rn"},
         {{"SSL", "HostName", "mail"}, {"SSL", "CityName", "B\xE4rn"}},
         "\xFF\xFE[\0S\0"s},
        {"utf16be_stays_utf16be",
         Utf16("\xFE\xFF", u"[SSL]\r\nHostName=mail\r\n"),
         {"SSL", "HostName", "x\x80"},
         {{"SSL", "HostName", "x\x80"}},
         "\xFE\xFF\0[\0S"s},
        {"utf8_stays_utf8",
         "\xEF\xBB\xBF[SSL]\r\nHostName=mail\r\n",
         {"SSL", "CityName", "B\xE4rn"},
         {{"SSL", "HostName", "mail"}, {"SSL", "CityName", "B\xE4rn"}},
         "\xEF\xBB\xBF[SSL]"},
        {"lone_cr_file",
         "[SSL]\rHostName=mail\rCityName=Bern\r",
         {"SSL", "HostName", "new"},
         {{"SSL", "HostName", "new"}, {"SSL", "CityName", "Bern"}},
         "[SSL]"},
        {"cr_cr_lf_file",
         "[SSL]\r\r\nHostName=mail\r\r\n",
         {"SSL", "CityName", "Bern"},
         {{"SSL", "HostName", "mail"}, {"SSL", "CityName", "Bern"}},
         "[SSL]"},
        {"unclosed_bracket_line_kept",
         "[SSL]\n[Other\nCityName=two\n",
         {"Other", "K", "v"},
         {{"Other", "K", "v"}, {"SSL", "CityName", "two"}},
         "[SSL]"},
        {"name_to_last_bracket_kept",
         "[SSL]x]\nHostName=mail\n",
         {"SSL", "HostName", "v"},
         {{"SSL", "HostName", "v"}, {"SSL]x", "HostName", "mail"}},
         "[SSL]x]"},
        {"trimmed_controls_around_value",
         "[SSL]\nHostName=\vmail\v\n\x1A",
         {"SSL", "HostName", "v"},
         {{"SSL", "HostName", "v"}},
         "[SSL]"},
        {"zero_byte_in_other_value",
         "[SSL]\nHostName=ma\0il\nCityName=Bern\n"s,
         {"SSL", "CityName", "v"},
         {{"SSL", "HostName", "ma"}, {"SSL", "CityName", "v"}},
         "[SSL]"},
    };
}

class ProfileRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(ProfileRewrite, ReadsBackAlike) {
    const RewriteCase& c = GetParam();
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    WriteFile(file, c.before);
    ASSERT_TRUE(
        WritePrivateProfileStringA(c.write.section, c.write.key, c.write.value, file.c_str()));
    // Goes through the same reader as the cases above, so a layout that differs between the
    // platforms does not matter as long as the values agree.
    for (const auto& read : c.reads)
        EXPECT_EQ(Read(file, read.section, read.key, "dflt"), read.expected)
            << read.section << " " << read.key;
    // Limited to the prefix because the rest may be laid out differently. A file shorter than the
    // prefix yields a shorter text here and fails the comparison.
    EXPECT_EQ(ReadFile(file).substr(0, c.starts_with.size()), c.starts_with);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRewrite, ::testing::ValuesIn(RewriteCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A new file holds the keys in the order written, an empty text as "key=".
TEST(ProfileWrite, NewFileListsKeysInWriteOrder) {
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "HostName", "mail.example.org", file.c_str()));
    // An empty text must still create the key; it is null that would delete it.
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "CountryName", "", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "ProfileData", "ABKZ", file.c_str()));
    // Win32 writes CRLF, our POSIX writer LF for a new file.
    EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"[SSL]", "HostName=mail.example.org",
                                                         "CountryName=", "ProfileData=ABKZ"}));
    // With "dflt" as the default, an empty result proves that the key is in the file: a missing
    // one would read as "dflt".
    EXPECT_EQ(Read(file, "SSL", "CountryName", "dflt"), "");
}

// A hand-edited LF file: Win32 may reformat the lines it rewrites, but every
// other value, section and comment survives a write.
TEST(ProfileWrite, OtherContentSurvives) {
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    // The section to be changed stands in the middle, with a blank line on both sides, so a write
    // that loses or shifts what comes before or after it is noticed.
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
    // The first write replaces a line and the second adds one, so the checks below cover both ways
    // of editing, one on top of the other.
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "HostName", "new", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "ProfileData", "ABKZ", file.c_str()));
    EXPECT_EQ(Read(file, "SSL", "HostName", "dflt"), "new");
    EXPECT_EQ(Read(file, "SSL", "ProfileData", "dflt"), "ABKZ");
    EXPECT_EQ(Read(file, "SSL", "CityName", "dflt"), "Bern");
    // Stored with blanks around the name and the value. Whether those blanks survive the write is
    // left open, as the reader drops them in either case.
    EXPECT_EQ(Read(file, "Other", "Colour", "dflt"), "blue");
    EXPECT_EQ(Read(file, "Last", "Key", "dflt"), "last");
    std::vector<std::string> lines = ReadLines(file);
    // front() on an empty vector is undefined, so the test has to stop here if the file came back
    // empty.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "; keep this comment");
}

// What a reader sees of written values: the limit and the trimming hold for
// values the writer stored.
TEST(ProfileWrite, ReaderSeesWrittenValueWithinLimits) {
    TempDir dir;
    std::string file = (dir.path() / "SSL.INI").string();
    // The text is longer than any reader's buffer here; the loss of the last 51 characters is
    // expected on reading, where 250 bytes hold 249 characters and the terminator.
    ASSERT_TRUE(
        WritePrivateProfileStringA("SSL", "ProfileData", Numbered(300).c_str(), file.c_str()));
    // The caller gets back less than it wrote: blanks at both ends do not survive a round trip,
    // while the one between the words does.
    ASSERT_TRUE(WritePrivateProfileStringA("SSL", "CompanyName", "  Example Ltd  ", file.c_str()));
    EXPECT_EQ(Read(file, "SSL", "ProfileData", ""), Numbered(249));
    EXPECT_EQ(Read(file, "SSL", "CompanyName", ""), "Example Ltd");
}

// A private profile write creates no directory: it fails, and nothing is
// made.
TEST(ProfileWrite, MissingDirectoryFailsAndCreatesNothing) {
    TempDir dir;
    // Just a path so far. Its parent exists, so the one thing missing for the write is this last
    // directory.
    auto missing = dir.path() / "SSL";
    std::string file = (missing / "SSL.INI").string();
    // Cleared first, so that the error code checked below must come from this write and not from
    // an earlier call.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("SSL", "HostName", "mail", file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Looking for the directory is enough to cover the file too, which could not exist without it.
    EXPECT_FALSE(testing_support::fs::exists(missing));
    // For a reader a missing directory is no error: it gets the default, just as for a missing
    // file.
    EXPECT_EQ(Read(file, "SSL", "HostName", "dflt"), "dflt");
}

}  // namespace
}  // namespace platform_test
