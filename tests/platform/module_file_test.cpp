// GetModuleFileNameA on the program's own file, and Win32's rule for a
// buffer too short for the name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winapi.h"

namespace platform_test {
namespace {

std::string ProgramFileName() {
    char buffer[4096];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return std::string(buffer, length);
}

TEST(ModuleFileName, ProgramNameIsAbsoluteAndComplete) {
    std::string name = ProgramFileName();
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.find("platform_test"), std::string::npos) << name;
    EXPECT_TRUE(name.front() == '/' || (name.size() > 2 && name[1] == ':')) << name;
}

struct ShortBuffer {
    const char* name;
    int shorter_by;  // the buffer size relative to the name's length + 1
    bool cut;
};

std::ostream& operator<<(std::ostream& out, const ShortBuffer& c) {
    return out << c.name;
}

const ShortBuffer kBuffers[] = {
    {"room_for_terminator", 0, false},
    {"no_room_for_terminator", 1, true},
    {"far_too_short", 10, true},
};

class ModuleFileNameBuffer : public ::testing::TestWithParam<ShortBuffer> {};

// Too short: the name cut, the result the buffer size, and
// ERROR_INSUFFICIENT_BUFFER. Windows since Vista and our stand-in write
// size - 1 characters and a terminator; Wine, like Windows XP, fills the
// whole buffer without one, so a caller must terminate it itself.
TEST_P(ModuleFileNameBuffer, CutsAndTerminatesLikeWin32) {
    const ShortBuffer& c = GetParam();
    std::string full = ProgramFileName();
    DWORD size = static_cast<DWORD>(full.size() + 1 - c.shorter_by);
    std::vector<char> buffer(size + 4, '#');
    SetLastError(0);
    DWORD result = GetModuleFileNameA(nullptr, buffer.data(), size);
    if (!c.cut) {
        EXPECT_EQ(result, full.size());
        EXPECT_EQ(std::string(buffer.data()), full);
        EXPECT_EQ(GetLastError(), 0u);
        return;
    }
    EXPECT_EQ(result, size);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(buffer.data(), size - 1), full.substr(0, size - 1));
    EXPECT_TRUE(buffer[size - 1] == '\0' || buffer[size - 1] == full[size - 1]);
    EXPECT_EQ(buffer[size], '#') << "nothing written past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ModuleFileNameBuffer, ::testing::ValuesIn(kBuffers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform_test
