// GetString: the host's string table, read from strings.txt in the host's
// directory on every call so that a running test can change any id. Lines
// are "ID=text"; "\n" in a text is a line break, "\\" a backslash; lines
// starting with '#' are comments. A missing file knows no id at all.
#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "host_directory.h"
#include "hostbase_sample.h"

namespace {

std::string Unescape(const std::string& raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            char next = raw[++i];
            text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else {
            text += raw[i];
        }
    }
    return text;
}

std::string LookUp(int id) {
    std::ifstream in(HostFile(kHostStringsFile), std::ios::binary);
    std::string line;
    std::string prefix = std::to_string(id) + "=";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(prefix, 0) == 0) return Unescape(line.substr(prefix.size()));
    }
    return std::string();
}

// Results rotate through several slots, so a text stays valid across the
// next calls (a message box takes its caption and text from two in a row).
constexpr std::size_t kSlots = 8;
std::array<std::string, kSlots> slots;
std::size_t next_slot = 0;
std::mutex table_lock;

}  // namespace

HOSTBASE_API const char* WINAPI GetString(int id, int limit) {
    std::string text = LookUp(id);
    std::size_t room = limit > 0 ? static_cast<std::size_t>(limit - 1) : 0;
    if (text.size() > room) text.resize(room);
    std::lock_guard<std::mutex> hold(table_lock);
    std::string& slot = slots[next_slot];
    next_slot = (next_slot + 1) % kSlots;
    slot = std::move(text);
    return slot.c_str();
}
