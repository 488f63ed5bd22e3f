// The pass-phrase scrambling as properties: scrambling then unscrambling
// gives the pass phrase back; unscrambling a well-formed text then
// scrambling gives the text back; any text at all is read within the
// buffers the callers size.
//
// Input: the key (host name) up to the first 0 byte, then the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "scramble.h"

namespace {

constexpr std::size_t kMaxBytes = kScrambleWorkSize - 1;

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// Exactly the size the callers give, so that a write past it shows.
std::unique_ptr<char[]> Buffer(std::size_t size) {
    return std::make_unique<char[]>(size);
}

bool InAlphabet(const std::string& scrambled) {
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
        const char c = scrambled[i];
        if (i % 2 == 0 ? (c < 'A' || c > 'P') : (c < 'K' || c > 'Z')) return false;
    }
    return true;
}

std::string Scramble(const std::string& key, const std::string& text) {
    auto out = Buffer(2 * text.size() + 1);
    ScrambleProfileData(key.c_str(), text.c_str(), out.get());
    return out.get();
}

std::string Unscramble(const std::string& key, const std::string& text) {
    auto out = Buffer(std::min(text.size(), kMaxBytes) + 1);
    UnscrambleProfileData(key.c_str(), text.c_str(), out.get());
    return out.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* split = static_cast<const char*>(std::memchr(bytes, 0, size));
    if (split == nullptr) return 0;
    const std::string key(bytes, split);
    std::string text(split + 1, bytes + size);
    text = text.substr(0, text.find('\0'));

    // Any text: read within bounds, never longer than what it can encode.
    const std::string recovered = Unscramble(key, text);
    Check(recovered.size() <= std::min(text.size(), kMaxBytes), "unscrambled length");
    if (key.empty()) Check(recovered.empty() && Scramble(key, text).empty(), "empty key");

    if (key.empty() || text.empty()) return 0;

    // The text as a pass phrase: two letters per byte, the first 499 bytes.
    const std::string scrambled = Scramble(key, text);
    const std::size_t kept = std::min(text.size(), kMaxBytes);
    Check(scrambled.size() == 2 * kept, "scrambled length");
    Check(InAlphabet(scrambled), "scrambled alphabet");
    Check(Unscramble(key, scrambled) == text.substr(0, kept), "scramble then unscramble");

    // The text as a profile value: when it is a well-formed scrambled text,
    // scrambling what it gives back yields it again, up to the byte that
    // recovered as 0 (the end of the pass phrase).
    if (text.size() % 2 == 0 && text.size() <= 2 * kMaxBytes && InAlphabet(text))
        Check(Scramble(key, recovered) == text.substr(0, 2 * recovered.size()),
              "unscramble then scramble");
    return 0;
}
