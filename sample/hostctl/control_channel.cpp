/*
 * Hashes text into a fixed-width name part and splits request lines into verb and server.
 */
#include "control_channel.h"

#include <cstdint>
#include <cstdio>

namespace control_channel {

std::string HashText(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

bool ParseRequest(const std::string& line, std::string& verb, std::string& server) {
    std::size_t blank = line.find(' ');
    // Both parts must be non-empty: "ACTIVE", " SSL" and "ACTIVE " all fail.
    if (blank == std::string::npos || blank == 0 || blank + 1 >= line.size()) return false;
    verb = line.substr(0, blank);
    server = line.substr(blank + 1);
    // A second blank fails too, with both outputs already set.
    return server.find(' ') == std::string::npos;
}

}  // namespace control_channel
