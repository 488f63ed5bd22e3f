#include "scramble.h"

#include <cstddef>
#include <cstring>

namespace {

// The host name as the scrambling key: unsigned bytes, indexes taken modulo
// its length, which is at least 1 when used.
class ScrambleKey {
  public:
    explicit ScrambleKey(const char* key)
        : bytes_(reinterpret_cast<const unsigned char*>(key)), length_(std::strlen(key)) {}
    bool empty() const { return length_ == 0; }
    unsigned char at(std::size_t i) const { return bytes_[i % length_]; }
    // swap(k[(i + 2) mod L]): the key byte two places on, halves exchanged.
    unsigned char swapped_ahead(std::size_t i) const {
        const unsigned char k = at(i + 2);
        return static_cast<unsigned char>((k << 4) | (k >> 4));
    }

  private:
    const unsigned char* bytes_;
    std::size_t length_;
};

constexpr std::size_t kMaxBytes = kScrambleWorkSize - 1;

// Reads 'A'..'P' high halves and 'K'..'Z' low halves into bytes, stopping
// at the first character outside 'A'..'Z' or after kMaxBytes bytes. A lone
// letter makes a byte whose other half is 0.
std::size_t ReadLetterPairs(const char* text, unsigned char* bytes) {
    std::size_t count = 0;
    const char* c = text;
    while (*c != '\0' && count < kMaxBytes) {
        unsigned char byte = 0;
        bool consumed = false;
        if (*c >= 'A' && *c <= 'P') {
            byte = static_cast<unsigned char>((*c - 'A') << 4);
            ++c;
            consumed = true;
        }
        if (*c >= 'K' && *c <= 'Z') {
            byte = static_cast<unsigned char>(byte | (*c - 'K'));
            ++c;
            consumed = true;
        }
        if (!consumed) break;
        bytes[count++] = byte;
    }
    return count;
}

}  // namespace

void ScrambleProfileData(const char* key_text, const char* text, char* out) {
    out[0] = '\0';
    const ScrambleKey key(key_text);
    if (key.empty() || text[0] == '\0') return;

    unsigned char work[kScrambleWorkSize];
    std::size_t n = 0;
    while (n < kMaxBytes && text[n] != '\0') {
        work[n] = static_cast<unsigned char>(text[n]);
        ++n;
    }

    char* letter = out;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(work[i] ^ key.at(i));
        b = static_cast<unsigned char>(b - key.swapped_ahead(i));
        *letter++ = static_cast<char>('A' + (b >> 4));
        *letter++ = static_cast<char>('K' + (b & 15));
    }
    *letter = '\0';
}

void UnscrambleProfileData(const char* key_text, const char* text, char* out) {
    out[0] = '\0';
    const ScrambleKey key(key_text);
    if (key.empty() || text[0] == '\0') return;

    unsigned char work[kScrambleWorkSize];
    const std::size_t n = ReadLetterPairs(text, work);
    std::size_t j = 0;
    for (; j < n; ++j) {
        unsigned char b = static_cast<unsigned char>(work[j] + key.swapped_ahead(j));
        b = static_cast<unsigned char>(b ^ key.at(j));
        // The pass phrase ends at the first recovered zero byte.
        if (b == 0) break;
        out[j] = static_cast<char>(b);
    }
    out[j] = '\0';
}
