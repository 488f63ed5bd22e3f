// The stored pass phrase and the password callback, in process: what the
// callback writes into OpenSSL's buffer for every buffer size, and what
// start-up keeps of the profile's text. Also the fixed DH group.
#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include <string>
#include <vector>

#include "dh_group.h"
#include "passphrase.h"
#include "scramble.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HostDir;
using testing_support::TempDir;

const std::string kHostName = "mail.example.test";

// Makes room for two letters per byte and the closing zero, so "secret" gets 13 bytes. Returning
// through c_str() drops the unused tail.
std::string Scrambled(const std::string& text) {
    std::string out(2 * text.size() + 1, '\0');
    ScrambleProfileData(kHostName.c_str(), text.c_str(), out.data());
    return out.c_str();
}

// A module directory whose profile holds the two keys start-up reads.
class ProfileDir {
  public:
    // The profile goes into the SSL directory below the one dir() returns, and that outer
    // directory is what RecoverStoredPassphrase is given.
    ProfileDir(const std::string& host_name, const std::string& profile_data) {
        fs::create_directories(dir_.path() / "SSL");
        testing_support::WriteFile(
            dir_.path() / "SSL" / "SSL.INI",
            "[SSL]\r\nHostName=" + host_name + "\r\nProfileData=" + profile_data + "\r\n");
    }
    std::string dir() const { return dir_.dir(); }

  private:
    TempDir dir_;
};

// What the callback leaves in a buffer of size bytes inside a larger one
// filled with a canary.
struct CallbackResult {
    int returned;
    std::string buffer;  // the whole larger buffer
};

// Not zero, so a stray terminator shows, and not a character of the pass phrase the size test
// uses.
constexpr char kCanary = '\x5A';
constexpr int kSlack = 8;

// The callback is told size, but the buffer is kSlack bytes longer: for 16 it has 24, and a write
// past the end lands in bytes the test can check. Size 0 still has 8 real bytes behind its
// pointer.
CallbackResult AskCallback(int size) {
    std::string buffer(static_cast<std::size_t>(size) + kSlack, kCanary);
    int returned = PassphraseCallback(buffer.data(), size, 0, nullptr);
    return {returned, buffer};
}

class PassphraseCallbackTest : public ::testing::Test {
  protected:
    // The stored pass phrase outlives a test object, so it is cleared here to keep one test from
    // feeding the next.
    void TearDown() override { ClearStoredPassphrase(); }
    HostDir host_;
};

struct SizeCase {
    int size;
    int copied;       // characters copied and returned
    bool terminated;  // a zero follows them
};

TEST_F(PassphraseCallbackTest, CopiesNoMoreThanOpenSslsBufferSize) {
    const std::string passphrase = "sixteen-letters!";
    ASSERT_EQ(passphrase.size(), 16u);
    ProfileDir profile(kHostName, Scrambled(passphrase));
    RecoverStoredPassphrase(profile.dir().c_str());

    // The sizes sit around the 16 characters of the pass phrase. At 16 the text fills the buffer
    // and no zero fits; at 17 the zero goes to index 16.
    const SizeCase cases[] = {
        {0, 0, false},   {1, 1, false},  {15, 15, false},
        {16, 16, false}, {17, 16, true}, {1024, 16, true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE("buffer size " + std::to_string(c.size));
        CallbackResult result = AskCallback(c.size);
        EXPECT_EQ(result.returned, c.copied);
        EXPECT_EQ(result.buffer.substr(0, c.copied), passphrase.substr(0, c.copied));
        std::size_t end = static_cast<std::size_t>(c.copied);
        if (c.terminated) {
            // Steps over the terminator, so the canary check below starts behind it: for size 17
            // it covers bytes 17 to 24, for size 16 bytes 16 to 23.
            EXPECT_EQ(result.buffer[end++], '\0');
        }
        EXPECT_EQ(result.buffer.substr(end), std::string(result.buffer.size() - end, kCanary))
            << "written past what it copied";
    }
    // One line per call, the call with size 0 included.
    EXPECT_EQ(host_.DebugLines(),
              std::vector<std::string>(std::size(cases), "SSL:  In password callback"));
}

struct RecoverCase {
    const char* name;
    std::string host_name;
    std::string profile_data;
    std::string stored;
};

TEST_F(PassphraseCallbackTest, StoredPassphraseNeedsBothKeysAndHolds149Characters) {
    // One byte per lone letter: 249 letters give 249 characters.
    std::string hand_edited(249, 'B');
    std::string recovered(500, '\0');
    UnscrambleProfileData(kHostName.c_str(), hand_edited.c_str(), recovered.data());
    recovered = recovered.c_str();
    // A zero byte among the recovered ones would have shortened the text above, and the cut at 149
    // could then go untested.
    ASSERT_EQ(recovered.size(), 249u);
    // 124 characters make 248 letters, which fit the 249 read from the profile; 125 would need
    // 250.
    std::string longest_whole(124, 'w');  // the longest that survives the profile

    const RecoverCase cases[] = {
        {"both keys", kHostName, Scrambled("secret"), "secret"},
        {"empty host name", "", Scrambled("secret"), ""},
        {"empty profile data", kHostName, "", ""},
        {"124 characters", kHostName, Scrambled(longest_whole), longest_whole},
        {"hand-edited 249", kHostName, hand_edited, recovered.substr(0, 149)},
    };
    // The cases share one stored pass phrase. The empty host name comes right after a case that
    // stored "secret", so a value left standing would be seen.
    for (const RecoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileDir profile(c.host_name, c.profile_data);
        RecoverStoredPassphrase(profile.dir().c_str());
        // Far more room than 149 characters need, so any cut seen is that of the stored copy and
        // not of this buffer.
        CallbackResult result = AskCallback(1024);
        // Checked first because a negative count would turn into a huge length in substr.
        ASSERT_GE(result.returned, 0);
        EXPECT_EQ(result.buffer.substr(0, result.returned), c.stored);
    }
}

TEST_F(PassphraseCallbackTest, NoProfileLeavesNothingFromAnEarlierStartup) {
    ProfileDir earlier(kHostName, Scrambled("secret"));
    RecoverStoredPassphrase(earlier.dir().c_str());
    TempDir without_profile;
    RecoverStoredPassphrase(without_profile.dir().c_str());
    CallbackResult result = AskCallback(64);
    EXPECT_EQ(result.returned, 0);
    // The buffer started out full of canaries, so a zero here was written by the callback: an
    // empty pass phrase is still terminated.
    EXPECT_EQ(result.buffer[0], '\0');
}

TEST(DhGroupTest, HoldsTheFixed512BitGroup) {
    EvpPkeyPtr group = BuildDHParameters();
    ASSERT_TRUE(group);
    EXPECT_EQ(EVP_PKEY_get_bits(group.get()), 512);
    BIGNUM* p = nullptr;
    BIGNUM* g = nullptr;
    // With a null pointer passed in, OpenSSL allocates the number and the caller owns it; the
    // BignumPtr objects below take both over.
    ASSERT_EQ(EVP_PKEY_get_bn_param(group.get(), OSSL_PKEY_PARAM_FFC_P, &p), 1);
    ASSERT_EQ(EVP_PKEY_get_bn_param(group.get(), OSSL_PKEY_PARAM_FFC_G, &g), 1);
    BignumPtr prime(p);
    BignumPtr generator(g);
    // 512 bits give 128 hex digits, the two 64-digit halves below. The string is OpenSSL's
    // allocation and goes back through OPENSSL_free.
    char* hex = BN_bn2hex(prime.get());
    EXPECT_STREQ(hex,
                 "ED257B55E5970727F9C6FD644C8FDF27AF9DA814E113BA1EBA19CB5A3B6380CE"
                 "358371B48845BA84A694507AB8B8A030B805B9EE7C198AB4E0351B1A1823B978");
    OPENSSL_free(hex);
    EXPECT_TRUE(BN_is_word(generator.get(), 2));
}

}  // namespace
