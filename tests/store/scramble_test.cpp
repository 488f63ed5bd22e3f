// ScrambleProfileData and UnscrambleProfileData: vectors worked out apart
// from this code (scramble_vectors.py), the inverse over random keys and
// texts, and the limits of the text form. Buffers have exactly the size the
// contract asks for, so that an overrun shows under the address sanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "profile.h"
#include "scramble.h"
#include "test_support.h"

namespace {

std::string Scramble(const std::string& key, const std::string& text) {
    std::vector<char> out(2 * text.size() + 1, '#');
    ScrambleProfileData(key.c_str(), text.c_str(), out.data());
    return std::string(out.data());
}

std::string Unscramble(const std::string& key, const std::string& text) {
    std::vector<char> out(std::min<std::size_t>(text.size() + 1, kScrambleWorkSize), '#');
    UnscrambleProfileData(key.c_str(), text.c_str(), out.data());
    return std::string(out.data());
}

struct Vector {
    const char* key;
    const char* in;
    const char* out;
};

#include "scramble_vectors.inc"

TEST(Scramble, MatchesIndependentlyComputedVectors) {
    const Vector vectors[] = {SCRAMBLE_VECTORS};
    for (const auto& v : vectors) {
        EXPECT_EQ(Scramble(v.key, v.in), v.out) << "key " << v.key;
        EXPECT_EQ(Unscramble(v.key, v.out), v.in) << "key " << v.key;
    }
}

TEST(Unscramble, ReadsTheTextFormAsWritten) {
    // Lone letters, reading that stops at a character outside 'A'..'Z',
    // 'K'..'P' starting a byte, and a recovered zero byte ending the output.
    const Vector vectors[] = {UNSCRAMBLE_VECTORS};
    for (const auto& v : vectors) EXPECT_EQ(Unscramble(v.key, v.in), v.out) << v.in;
}

TEST(Scramble, TwoKeyBytesUseTheSameByteInBothSteps) {
    // With L = 2, (i + 2) mod 2 = i mod 2: a key "ab" acts like "abab...",
    // and so does "abab" itself.
    const std::string text = "the same pass phrase";
    EXPECT_EQ(Scramble("ab", text), Scramble("abab", text));
    EXPECT_NE(Scramble("ab", text), Scramble("ba", text));
    // With one byte, every position uses it: the key "q" equals "qqq".
    EXPECT_EQ(Scramble("q", text), Scramble("qqq", text));
}

TEST(Scramble, InverseOverRandomKeysAndTexts) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> key_length(1, 64);
    std::uniform_int_distribution<int> text_length(1, 499);
    for (int round = 0; round < 2000; ++round) {
        std::string key(key_length(random), ' ');
        for (auto& c : key) c = static_cast<char>(byte(random));
        std::string text(text_length(random), ' ');
        for (auto& c : text) c = static_cast<char>(byte(random));

        const std::string letters = Scramble(key, text);
        ASSERT_EQ(letters.size(), 2 * text.size());
        for (std::size_t i = 0; i < letters.size(); ++i) {
            // Even positions hold the high half 'A'..'P', odd ones the low half 'K'..'Z'.
            const char low = i % 2 == 0 ? 'A' : 'K';
            ASSERT_TRUE(letters[i] >= low && letters[i] <= low + 15)
                << "round " << round << " position " << i << " letter " << letters[i];
        }
        ASSERT_EQ(Unscramble(key, letters), text) << "round " << round;
    }
}

TEST(Unscramble, RegularPairsScrambleBackUnlessAByteIsZero) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> half(0, 15);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pairs(1, 499);
    int checked = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string key(1 + round % 9, ' ');
        for (auto& c : key) c = static_cast<char>(byte(random) | 1);
        std::string letters;
        for (int i = pairs(random); i > 0; --i) {
            letters += static_cast<char>('A' + half(random));
            letters += static_cast<char>('K' + half(random));
        }
        const std::string phrase = Unscramble(key, letters);
        if (phrase.size() * 2 != letters.size()) continue;  // a byte came back as 0
        ASSERT_EQ(Scramble(key, phrase), letters) << "round " << round;
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST(Scramble, AtMost499BytesTakePart) {
    const std::string key = "mail.example.com";
    std::string text;
    for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
    const std::string letters = Scramble(key, text);
    EXPECT_EQ(letters.size(), 998u);
    EXPECT_EQ(letters, Scramble(key, text.substr(0, 499)));

    // 1000 letters (500 regular pairs) come back as at most 499 bytes.
    const std::string thousand = letters + "PZ";
    ASSERT_EQ(thousand.size(), 1000u);
    EXPECT_EQ(Unscramble(key, thousand), text.substr(0, 499));
}

TEST(Scramble, EmptyKeyOrTextGivesEmptyOutput) {
    struct Case {
        const char* key;
        const char* text;
    };
    const Case cases[] = {{"", "secret"}, {"host", ""}, {"", ""}, {"", "ISDYCSMSMOPV"}};
    for (const auto& c : cases) {
        char out[32];
        std::strcpy(out, "left over");
        ScrambleProfileData(c.key, c.text, out);
        EXPECT_STREQ(out, "") << c.key << "/" << c.text;
        std::strcpy(out, "left over");
        UnscrambleProfileData(c.key, c.text, out);
        EXPECT_STREQ(out, "") << c.key << "/" << c.text;
    }
}

// Through a real profile file: a reader sees at most 249 letters.
class ScrambleThroughProfile : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(module_.path() / "SSL"); }
    std::string RoundTrip(const std::string& key, const std::string& phrase) {
        EXPECT_TRUE(WriteProfileValue(module_.dir().c_str(), ProfileKey::ProfileData,
                                      Scramble(key, phrase).c_str()));
        return Unscramble(key,
                          ReadProfileValue(module_.dir().c_str(), ProfileKey::ProfileData).text);
    }
    testing_support::TempDir module_;
};

TEST_F(ScrambleThroughProfile, PassPhraseOf124ComesBack) {
    const std::string key = "mail.example.com";
    std::string phrase;
    for (int i = 0; i < 124; ++i) phrase += static_cast<char>('!' + i % 90);
    EXPECT_EQ(RoundTrip(key, phrase), phrase);
}

TEST_F(ScrambleThroughProfile, PassPhraseOf125LosesTheLowHalfOfItsLastByte) {
    const std::string key = "mail.example.com";
    std::string phrase;
    for (int i = 0; i < 125; ++i) phrase += static_cast<char>('!' + i % 90);
    const std::string letters = Scramble(key, phrase);
    ASSERT_EQ(letters.size(), 250u);
    ASSERT_NE(letters.back(), 'K') << "pick a phrase whose last low half is not 0";

    const std::string recovered = RoundTrip(key, phrase);
    ASSERT_EQ(recovered.size(), 125u);
    EXPECT_EQ(recovered.substr(0, 124), phrase.substr(0, 124));
    EXPECT_NE(recovered, phrase);
    // The last byte was read from its lone high letter: low half 0 ('K').
    EXPECT_EQ(Scramble(key, recovered), letters.substr(0, 249) + "K");
}

}  // namespace
