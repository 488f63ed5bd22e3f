// The interface control calls, through a fresh module copy's exports: when
// starting succeeds, what it logs, and that the flag is the module's own and
// starts at 0 with every load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_probe.h"
#include "hostbase.h"
#include "string_ids.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using StartServerFn = int(WINAPI*)();
using ShutDownServerFn = void(WINAPI*)(DWORD);
using IsServerActiveFn = int(WINAPI*)();
using CheckInterfaceStatusFn = int(WINAPI*)(char*, DWORD*, DWORD*);

// Each test gets a new fixture object, so a flag set by one test can't reach the next. Members are
// destroyed in reverse order: module_ goes before host_, and the order of the two declarations
// keeps it so.
class InterfaceControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module_.Load());
        start_ = module_.Export<StartServerFn>("QPIStartServer");
        shut_down_ = module_.Export<ShutDownServerFn>("QPIShutDownServer");
        is_active_ = module_.Export<IsServerActiveFn>("QPIIsServerActive");
        status_ = module_.Export<CheckInterfaceStatusFn>("QPICheckInterfaceStatus");
        // A fatal failure in SetUp makes gtest skip the test body, so no test calls through a null
        // pointer.
        ASSERT_TRUE(start_ && shut_down_ && is_active_ && status_);
        // Comes after the load, so that the log checks count only lines written by the calls under
        // test.
        host_.ClearLogs();
    }

    // Only existence counts: the files hold no key or certificate at all.
    void SetStore(bool key, bool crt, bool ca) {
        fs::create_directories(module_.store());
        SetFile("SERVER.KEY", key);
        SetFile("SERVER.CRT", crt);
        SetFile("SERVER.CA", ca);
    }

    // Works from any earlier state: fs::remove just returns false when the file is already absent,
    // so a test can call SetStore repeatedly.
    void SetFile(const char* name, bool present) {
        fs::path path = module_.store() / name;
        if (present)
            testing_support::WriteFile(path, "present\n");
        else
            fs::remove(path);
    }

    testing_support::HostDir host_;
    testing_support::ModuleCopy module_;
    StartServerFn start_ = nullptr;
    ShutDownServerFn shut_down_ = nullptr;
    IsServerActiveFn is_active_ = nullptr;
    CheckInterfaceStatusFn status_ = nullptr;
};

// The result and the flag are separate because a failed start doesn't clear the flag:
// NoKeyWhileStarted expects result 0 but flag 1.
struct StartCase {
    const char* name;
    bool started_before;  // a start with a complete store came first
    bool host_installed;
    bool key, crt, ca;
    int result;
    int flag_after;
    bool logs_host_missing;
};

// gtest finds this by argument-dependent lookup, so it must stay in StartCase's namespace;
// failures then show the case name instead of raw bytes.
void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

// The rows pin the order of the checks. OldHostEmptyStore lacks everything yet expects the host
// message, so the host is checked before the store. Either certificate file is enough beside the
// key.
const StartCase kStartCases[] = {
    {"KeyAndCrt", false, true, true, true, false, 1, 1, false},
    {"KeyAndCa", false, true, true, false, true, 1, 1, false},
    {"KeyCrtAndCa", false, true, true, true, true, 1, 1, false},
    {"StartedAgain", true, true, true, true, false, 1, 1, false},
    {"NoKey", false, true, false, true, true, 0, 0, false},
    {"NoKeyWhileStarted", true, true, false, true, true, 0, 1, false},
    {"NoCertificate", false, true, true, false, false, 0, 0, false},
    {"EmptyStore", false, true, false, false, false, 0, 0, false},
    {"OldHostCompleteStore", false, false, true, true, true, 0, 0, true},
    {"OldHostWhileStarted", true, false, true, true, false, 0, 1, true},
    {"OldHostEmptyStore", false, false, false, false, false, 0, 0, true},
};

class StartServerTest : public InterfaceControlTest,
                        public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartServerTest, ChecksHostThenKeyThenCertificate) {
    const StartCase& c = GetParam();
    // Must run before the case's own store and host settings are applied, since this start has to
    // succeed.
    if (c.started_before) {
        SetStore(true, true, true);
        ASSERT_EQ(start_(), 1);
    }
    SetStore(c.key, c.crt, c.ca);
    if (!c.host_installed) host_.SetString(kHostProbeStringId, "");
    ASSERT_EQ(HostIsInstalled(), c.host_installed);

    EXPECT_EQ(start_(), c.result);
    EXPECT_EQ(is_active_(), c.flag_after);
    // Only a missing host is logged; a start refused for a missing key or certificate returns 0
    // silently.
    EXPECT_EQ(
        host_.LogLines(),
        c.logs_host_missing
            ? Lines{"SSL:  Quillpost or Lumen Relay v3.10 or later must be installed to utilize "
                    "this SSL module!"}
            : Lines{});
    EXPECT_EQ(host_.DebugLines(), Lines{});
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, StartServerTest, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterfaceControlTest, FlagIsZeroAfterEveryLoadAndShutDownClearsIt) {
    EXPECT_EQ(is_active_(), 0);
    shut_down_(0xFFFFFFFFu);
    EXPECT_EQ(is_active_(), 0) << "stopping what was never started";

    SetStore(true, true, false);
    ASSERT_EQ(start_(), 1);
    shut_down_(0);
    EXPECT_EQ(is_active_(), 0);

    // Sets the flag to 1 again, so that the 0 read after the reload can't be left from the
    // shutdown.
    ASSERT_EQ(start_(), 1);
    module_.Unload();
    ASSERT_TRUE(module_.Load());
    // Unload invalidates the old pointers. Only this one is fetched again, so the others mustn't
    // be called from here on.
    is_active_ = module_.Export<IsServerActiveFn>("QPIIsServerActive");
    EXPECT_EQ(is_active_(), 0) << "the flag is never saved";
}

TEST_F(InterfaceControlTest, StatusReportsNameAndWordsStartedOrNot) {
    std::string name = GetString(string_ids::kInterfaceName, string_ids::kShortLimit);
    ASSERT_FALSE(name.empty());
    SetStore(true, true, false);
    // Not started must come first, because nothing in the loop clears the flag.
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "started" : "not started");
        if (started) {
            ASSERT_EQ(start_(), 1);
        }
        char buffer[150];
        // Filling with 'x' exposes a missing terminator: strnlen would then return 150 and the
        // EXPECT_LT below would fail.
        std::memset(buffer, 'x', sizeof buffer);
        DWORD first = 0;
        DWORD second = 0;
        EXPECT_EQ(status_(buffer, &first, &second), 1);
        EXPECT_EQ(first, 256u);
        EXPECT_EQ(second, 256u);
        EXPECT_EQ(std::string(buffer, strnlen(buffer, sizeof buffer)), name);
        EXPECT_LT(strnlen(buffer, sizeof buffer), sizeof buffer) << "terminated";
        EXPECT_EQ(is_active_(), started ? 1 : 0) << "the status call leaves the flag";
    }
}

}  // namespace
