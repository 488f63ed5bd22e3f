// Start-up over real stores: which key and certificate a fresh module copy
// takes in (seen through a real handshake) and what it logs. Every POSIX
// module copy here runs with a system default of security level 2; the Win32
// module reads no configuration file and has OpenSSL's built-in default.
#include <openssl/ssl.h>

#include <ctime>
#include <string>
#include <vector>

#include "handshake.h"
#include "hostbase.h"
#include "store_fixture.h"
#include "string_ids.h"

namespace startup_testing {
namespace {

using Lines = std::vector<std::string>;

const std::string kHostName = "mail.example.test";
const std::string kPassphrase = SECLAYER_FIXTURE_PASSPHRASE;
const std::string kOldPassphrase = SECLAYER_OLD_PASSPHRASE;

// Debian's default, made explicit so that the test's own OpenSSL has it on
// Win32 too.
class LevelTwoSystem : public ::testing::Environment {
  public:
    void SetUp() override { SetEnvironment("OPENSSL_CONF", Fixture("level2.cnf").string()); }
};
::testing::Environment* const kLevelTwoSystem =
    ::testing::AddGlobalTestEnvironment(new LevelTwoSystem);

std::string KeyLine(uint32_t code) {
    return "Error " + testing_support::UpperHex(code) + " from SSL_CTX_use_RSAPrivateKey_file";
}
std::string CertificateLine(uint32_t code) {
    return "Error " + testing_support::UpperHex(code) + " from SSL_CTX_use_certificate_file";
}
std::string NotForKeyLine(const std::string& path) {
    return "Error loading certificate " + path + ", it does not match the private key";
}

// A store file: a fixture, a literal text, or absent.
struct StoreEntry {
    std::string fixture;
    std::string text;
    bool present() const { return !fixture.empty() || !text.empty(); }
};
// F: a file made at build time; T: a file holding a literal text.
StoreEntry F(const char* fixture) {
    return {fixture, {}};
}
StoreEntry T(const char* text) {
    return {{}, text};
}
const StoreEntry kAbsent{};

// OtherHostName: ProfileData scrambled under kHostName, HostName changed by
// hand afterwards.
enum class Profile { None, Both, HostNameOnly, ProfileDataOnly, OtherHostName };

// CertificateError: the load line of the certificate in use; CrtError: that
// of SERVER.CRT; CaNotForKey, CrtNotForKey: the line of a certificate that
// does not belong to the key.
enum class Expect { KeyError, CertificateError, CrtError, CaNotForKey, CrtNotForKey };

struct LoadCase {
    const char* name;
    StoreEntry key;
    StoreEntry crt;
    StoreEntry ca;
    Profile profile;
    std::string passphrase;  // scrambled into ProfileData
    bool callback;           // the password callback is asked
    std::vector<Expect> lines;
    std::string served;  // common name a handshake shows; "" when it fails
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kOtherHostName = "relay.example.org";
const std::string kCrtName = "crt.example.test";
const std::string kCaName = "ca.example.test";
const std::string kOldName = "old.example.test";

const char kNotPem[] = "this is not a PEM file\n";
// A PEM frame whose body is not base64: fails otherwise than kNotPem.
const char kBrokenPem[] = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";

// clang-format off
const LoadCase kLoadCases[] = {
    // name                           key                     crt                     ca                     profile                   pass phrase     callback lines                                          served
    {"EmptyStore",                    kAbsent,                kAbsent,                kAbsent,               Profile::None,            "",             false,   {},                                            ""},
    {"EncryptedKeyNoProfile",         F("server_key_enc.pem"), F("server_crt.pem"),   kAbsent,               Profile::None,            "",             true,    {Expect::KeyError},                            ""},
    {"EncryptedKeyEmptyHostName",     F("server_key_enc.pem"), F("server_crt.pem"),   kAbsent,               Profile::ProfileDataOnly, kPassphrase,    true,    {Expect::KeyError},                            ""},
    {"EncryptedKeyEmptyProfileData",  F("server_key_enc.pem"), F("server_crt.pem"),   kAbsent,               Profile::HostNameOnly,    kPassphrase,    true,    {Expect::KeyError},                            ""},
    {"EncryptedKeyRightPassphrase",   F("server_key_enc.pem"), F("server_crt.pem"),   kAbsent,               Profile::Both,            kPassphrase,    true,    {},                                            kCrtName},
    {"EncryptedKeyWrongPassphrase",   F("server_key_enc.pem"), F("server_crt.pem"),   kAbsent,               Profile::Both,            "not-this-one", true,    {Expect::KeyError},                            ""},
    {"HostNameChangedByHand",         F("server_key_enc.pem"), F("server_crt.pem"),   kAbsent,               Profile::OtherHostName,   kPassphrase,    true,    {Expect::KeyError},                            ""},
    {"PlainKeyWithoutCallback",       F("server_key.pem"),    F("server_crt.pem"),    kAbsent,               Profile::Both,            kPassphrase,    false,   {},                                            kCrtName},
    {"KeyFileHoldsCertificate",       F("server_crt.pem"),    F("server_crt.pem"),    kAbsent,               Profile::None,            "",             false,   {Expect::KeyError},                            ""},
    {"KeyFileNotPem",                 T(kNotPem),             F("server_crt.pem"),    kAbsent,               Profile::None,            "",             false,   {Expect::KeyError},                            ""},
    {"OnlyCrt",                       F("server_key.pem"),    F("server_crt.pem"),    kAbsent,               Profile::None,            "",             false,   {},                                            kCrtName},
    {"OnlyCa",                        F("server_key.pem"),    kAbsent,                F("server_ca.pem"),    Profile::None,            "",             false,   {},                                            kCaName},
    {"CaPreferredCrtNeverRead",       F("server_key.pem"),    T(kNotPem),             F("server_ca.pem"),    Profile::None,            "",             false,   {},                                            kCaName},
    {"CaPreferredOverGoodCrt",        F("server_key.pem"),    F("server_crt.pem"),    F("server_ca.pem"),    Profile::None,            "",             false,   {},                                            kCaName},
    {"FailingCaNotFollowedByCrt",     F("server_key.pem"),    T(kBrokenPem),          T(kNotPem),            Profile::None,            "",             false,   {Expect::CertificateError},                    ""},
    {"FailingCaWithGoodCrt",          F("server_key.pem"),    F("server_crt.pem"),    T(kNotPem),            Profile::None,            "",             false,   {Expect::CertificateError},                    ""},
    {"CertificateNotPem",             F("server_key.pem"),    T(kNotPem),             kAbsent,               Profile::None,            "",             false,   {Expect::CertificateError},                    ""},
    {"CertificateWithoutKey",         kAbsent,                F("server_crt.pem"),    kAbsent,               Profile::None,            "",             false,   {},                                            ""},
    {"KeyAndCertificateBothFail",     F("server_key_enc.pem"), T(kBrokenPem),         kAbsent,               Profile::Both,            "wrong",        true,    {Expect::KeyError, Expect::CertificateError},  ""},
    // Start-up takes RSA keys only: other types fail with the key line, and
    // their certificate alone serves nothing.
    {"EcKey",                         F("ec_key.pem"),        F("ec_crt.pem"),        kAbsent,               Profile::None,            "",             false,   {Expect::KeyError},                            ""},
    {"Ed25519Key",                    F("ed25519_key.pem"),   F("ed25519_crt.pem"),   kAbsent,               Profile::None,            "",             false,   {Expect::KeyError},                            ""},
    {"EarlierReleaseStore",           F("old_key.pem"),       F("old_crt.pem"),       kAbsent,               Profile::Both,            kOldPassphrase, true,    {},                                            kOldName},
    // A certificate for another key is said and not taken in; in place of
    // such a SERVER.CA, SERVER.CRT serves when it belongs to the key.
    {"CaForAnotherKeyFallsBackToCrt", F("server_key.pem"),    F("server_crt.pem"),    F("other_ca.pem"),     Profile::None,            "",             false,   {Expect::CaNotForKey},                         kCrtName},
    {"EncryptedKeyCaForAnotherKey",   F("server_key_enc.pem"), F("server_crt.pem"),   F("other_ca.pem"),     Profile::Both,            kPassphrase,    true,    {Expect::CaNotForKey},                         kCrtName},
    {"CaForAnotherKeyNoCrt",          F("server_key.pem"),    kAbsent,                F("other_ca.pem"),     Profile::None,            "",             false,   {Expect::CaNotForKey},                         ""},
    {"CaAndCrtForOtherKeys",          F("server_key.pem"),    F("old_crt.pem"),       F("other_ca.pem"),     Profile::None,            "",             false,   {Expect::CaNotForKey, Expect::CrtNotForKey},   ""},
    {"CaForAnotherKeyBrokenCrt",      F("server_key.pem"),    T(kBrokenPem),          F("other_ca.pem"),     Profile::None,            "",             false,   {Expect::CaNotForKey, Expect::CrtError},       ""},
    {"CrtForAnotherKey",              F("server_key.pem"),    F("old_crt.pem"),       kAbsent,               Profile::None,            "",             false,   {Expect::CrtNotForKey},                        ""},
    // Without a key there is nothing to compare with.
    {"CaForAnotherKeyWithoutKey",     kAbsent,                F("server_crt.pem"),    F("other_ca.pem"),     Profile::None,            "",             false,   {},                                            ""},
    {"CaForAnotherKeyKeyNotLoaded",   F("server_key_enc.pem"), F("server_crt.pem"),   F("other_ca.pem"),     Profile::None,            "",             true,    {Expect::KeyError},                            ""},
};
// clang-format on

class StartupLoadTest : public StoreTest, public ::testing::WithParamInterface<LoadCase> {
  protected:
    void PutEntry(const char* store_name, const StoreEntry& entry) {
        if (!entry.fixture.empty()) Put(store_name, Fixture(entry.fixture));
        if (!entry.text.empty()) PutText(store_name, entry.text);
    }

    // The passphrase start-up recovers for this case's profile.
    std::string RecoveredPassphrase(const LoadCase& c) const {
        if (c.profile == Profile::OtherHostName)
            return Unscrambled(kOtherHostName, Scrambled(kHostName, c.passphrase));
        return c.profile == Profile::Both ? c.passphrase : std::string();
    }

    void WriteCaseProfile(const LoadCase& c) {
        std::string scrambled = Scrambled(kHostName, c.passphrase);
        switch (c.profile) {
            case Profile::None:
                return;
            case Profile::Both:
                return WriteProfile(kHostName, scrambled);
            case Profile::HostNameOnly:
                return WriteProfile(kHostName, "");
            case Profile::ProfileDataOnly:
                return WriteProfile("", scrambled);
            case Profile::OtherHostName:
                return WriteProfile(kOtherHostName, scrambled);
        }
    }

    std::vector<std::string> ExpectedLines(const LoadCase& c) const {
        std::vector<std::string> lines;
        for (Expect expect : c.lines) {
            uint32_t code = 0;
            switch (expect) {
                case Expect::KeyError:
                    code = KeyLoadError(StorePath("SERVER.KEY"), RecoveredPassphrase(c));
                    lines.push_back(KeyLine(code));
                    break;
                case Expect::CertificateError:
                case Expect::CrtError:
                    code = CertificateLoadError(StorePath(
                        expect == Expect::CertificateError && c.ca.present() ? "SERVER.CA"
                                                                             : "SERVER.CRT"));
                    lines.push_back(CertificateLine(code));
                    break;
                case Expect::CaNotForKey:
                    lines.push_back(NotForKeyLine(ModulePath("SERVER.CA")));
                    continue;
                case Expect::CrtNotForKey:
                    lines.push_back(NotForKeyLine(ModulePath("SERVER.CRT")));
                    continue;
            }
            EXPECT_NE(code, 0u) << "the fixture of " << c.name << " should fail to load";
        }
        return lines;
    }
};

TEST_P(StartupLoadTest, TakesInStoreAndLogsEachFailureWithItsOwnCode) {
    const LoadCase& c = GetParam();
    PutEntry("SERVER.KEY", c.key);
    PutEntry("SERVER.CRT", c.crt);
    PutEntry("SERVER.CA", c.ca);
    WriteCaseProfile(c);

    ASSERT_TRUE(module_.Load()) << "a store never makes start-up fail";

    EXPECT_EQ(host_.LogLines(), ExpectedLines(c));
    Lines debug = host_.DebugLines();
    EXPECT_EQ(!debug.empty(), c.callback) << "whether the password callback was asked";
    for (const auto& line : debug) EXPECT_EQ(line, "SSL:  In password callback");

    EXPECT_EQ(ServedCommonName(module_), c.served);
}

INSTANTIATE_TEST_SUITE_P(Stores, StartupLoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A certificate file as an authority delivers it: the leaf for the store's
// key first, then the intermediate that signs it. A client that trusts only
// the root verifies the chain only when both are sent.
struct Piece {
    const char* fixture;  // a file made at build time, or
    const char* text;     // a literal text
};
Piece P(const char* fixture) {
    return {fixture, nullptr};
}
Piece L(const char* text) {
    return {nullptr, text};
}
const Piece kLeaf = P("leaf_crt.pem");
const Piece kIntermediate = P("intermediate_crt.pem");
const Piece kBroken = L(kBrokenPem);

struct ChainCase {
    const char* name;
    std::vector<Piece> ca;   // SERVER.CA, the pieces in order; empty: absent
    std::vector<Piece> crt;  // SERVER.CRT
    bool broken_line;        // the load line with the code of kBrokenPem
    std::string served;      // common name a handshake shows; "" when it fails
    int sent;                // certificates the server sends
    bool verifies;           // against the root alone
};

void PrintTo(const ChainCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kLeafName = "chain.example.test";

// clang-format off
const ChainCase kChainCases[] = {
    // name                          SERVER.CA                                                       SERVER.CRT                   broken  served     sent verifies
    {"LeafAndIntermediateInCa",      {kLeaf, kIntermediate},                                         {P("server_crt.pem")},       false,  kLeafName, 2,   true},
    {"LeafAndIntermediateInCrt",     {},                                                             {kLeaf, kIntermediate},      false,  kLeafName, 2,   true},
    {"RootSentToo",                  {kLeaf, kIntermediate, P("root_crt.pem")},                      {},                          false,  kLeafName, 3,   true},
    // Authorities' files often carry a text before each block.
    {"TextAroundTheBlocks",          {L("subject=CN = chain.example.test\n"), kLeaf,
                                      L("issuer=CN = Test-Root\n"), kIntermediate, L("end\n")},      {},                          false,  kLeafName, 2,   true},
    {"LeafAloneDoesNotVerify",       {kLeaf},                                                        {},                          false,  kLeafName, 1,   false},
    // A later block that does not load is logged; what came before serves.
    {"BrokenBlockAfterTheLeaf",      {kLeaf, kBroken, kIntermediate},                                {},                          true,   kLeafName, 1,   false},
    // A first block that does not load: nothing is served, and the
    // self-signed certificate is not tried.
    {"BrokenFirstBlock",             {kBroken, kLeaf, kIntermediate},                                {P("server_crt.pem")},       true,   "",        0,   false},
};
// clang-format on

class StartupChainTest : public StoreTest, public ::testing::WithParamInterface<ChainCase> {
  protected:
    void PutPieces(const char* store_name, const std::vector<Piece>& pieces) {
        if (pieces.empty()) return;
        std::string text;
        for (const Piece& piece : pieces)
            text += piece.fixture ? testing_support::ReadFile(Fixture(piece.fixture)) : piece.text;
        PutText(store_name, text);
    }
};

TEST_P(StartupChainTest, SendsTheWholeFileLeafFirst) {
    const ChainCase& c = GetParam();
    Put("SERVER.KEY", Fixture("server_key.pem"));
    PutPieces("SERVER.CA", c.ca);
    PutPieces("SERVER.CRT", c.crt);

    ASSERT_TRUE(module_.Load());

    Lines expected;
    if (c.broken_line) {
        // The code a broken block gives when it is read.
        testing_support::TempDir dir;
        testing_support::WriteFile(dir.path() / "broken.pem", kBrokenPem);
        expected.push_back(CertificateLine(CertificateLoadError(dir.path() / "broken.pem")));
    }
    EXPECT_EQ(host_.LogLines(), expected);
    const Served served = ServedTo(module_, Fixture("root_crt.pem"));
    EXPECT_EQ(served.common_name, c.served);
    EXPECT_EQ(served.certificates, c.sent);
    EXPECT_EQ(served.verified, c.verifies);
}

INSTANTIATE_TEST_SUITE_P(Chains, StartupChainTest, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A certificate in use that has run out, is not yet valid or runs out
// within 30 days is said at start-up, with its dates; it is served all the
// same. Made for the store's key with the dates given in days from now.
enum class Validity { Quiet, Expired, NotYetValid, ExpiresSoon };

struct ValidityCase {
    const char* name;
    int from_days;
    int until_days;
    bool ca_for_another_key;  // SERVER.CA for another key: SERVER.CRT is in use
    Validity line;
};

void PrintTo(const ValidityCase& c, std::ostream* out) {
    *out << c.name;
}

// clang-format off
const ValidityCase kValidityCases[] = {
    // name                         from   until  CA for another key  line
    {"ValidForAYear",               -1,    365,   false,              Validity::Quiet},
    {"ThirtyOneDaysLeft",           -1,    31,    false,              Validity::Quiet},
    {"TenDaysLeft",                 -1,    10,    false,              Validity::ExpiresSoon},
    {"ExpiredYesterday",            -365,  -1,    false,              Validity::Expired},
    {"NotYetValid",                 2,     365,   false,              Validity::NotYetValid},
    // The certificate served is the one said.
    {"FallbackTenDaysLeft",         -1,    10,    true,               Validity::ExpiresSoon},
};
// clang-format on

constexpr std::time_t kDay = 24 * 60 * 60;

// The tests' own form of a date in the line.
std::string DateText(std::time_t at) {
    char text[64] = "";
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&at));
    return text;
}

class StartupValidityTest : public StoreTest, public ::testing::WithParamInterface<ValidityCase> {};

TEST_P(StartupValidityTest, SaysWhenTheCertificateInUseRunsOut) {
    const ValidityCase& c = GetParam();
    const std::time_t now = std::time(nullptr);
    const std::time_t from = now + c.from_days * kDay;
    const std::time_t until = now + c.until_days * kDay;
    Put("SERVER.KEY", Fixture("server_key.pem"));
    const std::string in_use = c.ca_for_another_key ? "SERVER.CRT" : "SERVER.CA";
    if (c.ca_for_another_key) Put("SERVER.CA", Fixture("other_ca.pem"));
    fs::create_directories(module_.store());
    WriteCertificate(Fixture("server_key.pem"), StorePath(in_use), kLeafName, from, until);

    ASSERT_TRUE(module_.Load());

    Lines expected;
    if (c.ca_for_another_key) expected.push_back(NotForKeyLine(ModulePath("SERVER.CA")));
    const std::string file = ModulePath(in_use);
    switch (c.line) {
        case Validity::Quiet:
            break;
        case Validity::Expired:
            expected.push_back("SSL:  Certificate " + file + " has expired, it was valid until " +
                               DateText(until));
            break;
        case Validity::NotYetValid:
            expected.push_back("SSL:  Certificate " + file +
                               " is not yet valid, it is valid from " + DateText(from) + " until " +
                               DateText(until));
            break;
        case Validity::ExpiresSoon:
            expected.push_back("SSL:  Certificate " + file + " expires soon, it is valid until " +
                               DateText(until));
            break;
    }
    EXPECT_EQ(host_.LogLines(), expected);
    EXPECT_EQ(ServedCommonName(module_), kLeafName);
}

INSTANTIATE_TEST_SUITE_P(Dates, StartupValidityTest, ::testing::ValuesIn(kValidityCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two broken certificate texts fail with different codes, so a CRT read
// after a failing CA would show as a second line.
TEST(StartupFixtures, BrokenCertificateTextsFailDifferently) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.path() / "a", kNotPem);
    testing_support::WriteFile(dir.path() / "b", kBrokenPem);
    uint32_t not_pem = CertificateLoadError(dir.path() / "a");
    uint32_t broken = CertificateLoadError(dir.path() / "b");
    EXPECT_NE(not_pem, 0u);
    EXPECT_NE(broken, 0u);
    EXPECT_NE(not_pem, broken);
}

// Without the module's pinned level the earlier release's store is refused
// here, so EarlierReleaseStore shows the pin at work.
TEST(StartupFixtures, SystemDefaultRefusesEarlierReleaseStore) {
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(SSL_CTX_get_security_level(context), 2);
    EXPECT_NE(SSL_CTX_use_certificate_file(context, Fixture("old_crt.pem").string().c_str(),
                                           SSL_FILETYPE_PEM),
              1);
    SSL_CTX_free(context);
}

class StartupTest : public StoreTest {};

// A ProfileData edited by hand to one byte per letter yields 249 characters;
// the stored pass phrase keeps the first 149 and nothing is overrun.
TEST_F(StartupTest, LongHandEditedProfileDataIsCutTo149Characters) {
    std::string profile_data;
    std::string recovered;
    for (char fill = 'B'; fill <= 'J' && recovered.size() != 249; ++fill) {
        profile_data.assign(249, fill);
        recovered = Unscrambled(kHostName, profile_data);
    }
    ASSERT_EQ(recovered.size(), 249u) << "no fill letter gives 249 non-zero bytes";

    fs::create_directories(module_.store());
    WriteEncryptedKey(Fixture("server_key.pem"), StorePath("SERVER.KEY"), recovered.substr(0, 149));
    Put("SERVER.CRT", Fixture("server_crt.pem"));
    WriteProfile(kHostName, profile_data);

    ASSERT_TRUE(module_.Load());
    EXPECT_EQ(host_.LogLines(), Lines{}) << "the key opens with the first 149 characters";
    EXPECT_FALSE(host_.DebugLines().empty());
    EXPECT_EQ(ServedCommonName(module_), kCrtName);
}

// A pass phrase as the wizard stores it: 124 characters come back whole
// through the profile's 249-character read; of 125 the last is read from a
// lone letter, so the key it encrypts no longer opens.
struct WizardPassphraseCase {
    std::size_t length;
    bool opens;
};

class WizardPassphraseTest : public StoreTest,
                             public ::testing::WithParamInterface<WizardPassphraseCase> {};

TEST_P(WizardPassphraseTest, OpensTheKeyOnlyWhenItSurvivesTheProfileRead) {
    const WizardPassphraseCase& c = GetParam();
    std::string passphrase;
    for (std::size_t i = 0; i < c.length; ++i) passphrase += static_cast<char>('a' + i % 26);
    const std::string letters = Scrambled(kHostName, passphrase);
    ASSERT_EQ(letters.size(), 2 * c.length);
    ASSERT_NE(letters.back(), 'K') << "the last byte's low half must not be 0 already";

    fs::create_directories(module_.store());
    WriteEncryptedKey(Fixture("server_key.pem"), StorePath("SERVER.KEY"), passphrase);
    Put("SERVER.CRT", Fixture("server_crt.pem"));
    WriteProfile(kHostName, letters);

    ASSERT_TRUE(module_.Load());
    EXPECT_FALSE(host_.DebugLines().empty());
    if (c.opens) {
        EXPECT_EQ(host_.LogLines(), Lines{});
        EXPECT_EQ(ServedCommonName(module_), kCrtName);
    } else {
        const std::string recovered = Unscrambled(kHostName, letters.substr(0, 249));
        ASSERT_EQ(recovered.size(), 125u);
        ASSERT_NE(recovered, passphrase);
        EXPECT_EQ(host_.LogLines(),
                  Lines{KeyLine(KeyLoadError(StorePath("SERVER.KEY"), recovered))});
        EXPECT_EQ(ServedCommonName(module_), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, WizardPassphraseTest,
                         ::testing::Values(WizardPassphraseCase{124, true},
                                           WizardPassphraseCase{125, false}),
                         [](const auto& info) { return std::to_string(info.param.length); });

}  // namespace
}  // namespace startup_testing
