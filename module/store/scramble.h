// The scrambled form of the pass phrase kept under ProfileData: two letters
// per byte, 'A'..'P' for the high half, 'K'..'Z' for the low half.
#pragma once

inline constexpr int kScrambleWorkSize = 500;  // at most 499 bytes take part

// ScrambleProfileData: out receives 2n letters for the first n <= 499 bytes
// of text; empty when key or text is empty. out holds 2 * strlen(text) + 1.
void ScrambleProfileData(const char* key, const char* text, char* out);

// UnscrambleProfileData: out receives the recovered pass phrase, up to its
// first zero byte; empty when key or text is empty. out holds strlen(text)+1
// (at most 500).
void UnscrambleProfileData(const char* key, const char* text, char* out);
