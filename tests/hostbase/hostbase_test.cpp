// The sample hostbase as the module relies on it: the string table's limit
// and lifetime, whole log lines from many threads, debug lines only when
// enabled, log files that follow removal and rotation, stay private and
// keep every line through a crash, the file test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "hostbase_sample.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The limit counts the terminating zero, so the text that comes back has min(300, limit - 1)
// characters. Limit 150 leaves 149, limit 1 leaves an empty text, and 300 and 301 straddle the
// point where the whole text first fits.
TEST(HostStrings, LimitLeavesRoomForTheTerminator) {
    HostDir host;
    host.SetString(4999, std::string(300, 'x'));
    struct Case {
        int limit;
        std::size_t length;
    } cases[] = {{150, 149}, {8192, 300}, {1, 0}, {301, 300}, {300, 299}};
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(GetString(4999, c.limit)).size(), c.length) << c.limit;
    }
}

TEST(HostStrings, ShippedTableAndChanges) {
    HostDir host;
    EXPECT_STREQ(GetString(4518, 150), "Challenge Password:");
    EXPECT_STREQ(GetString(123456, 150), "") << "an unknown id yields an empty text";
    host.SetString(4518, "");
    EXPECT_STREQ(GetString(4518, 150), "") << "a test can empty an id";
    // The C++ literal stores a backslash and an n as two characters. GetString is expected to hand
    // back one real line feed in their place.
    host.SetString(4510, "Line one\\nline two");
    EXPECT_STREQ(GetString(4510, 150), "Line one\nline two");
}

// All three pointers are fetched before the first one is read. With a single shared buffer,
// caption would by then show the text of 1001 and the first comparison would fail.
TEST(HostStrings, TextStaysValidAcrossFurtherCalls) {
    HostDir host;
    const char* caption = GetString(4510, 150);
    const char* text = GetString(4520, 150);
    const char* third = GetString(1001, 150);
    EXPECT_STREQ(caption, "SSL/TLS Interface");
    EXPECT_NE(std::string(text), "");
    EXPECT_NE(std::string(third), "");
}

TEST(HostStrings, LongTextsHoldOneFormatEach) {
    HostDir host;
    for (int id : {4501, 4517}) {
        std::string text = GetString(id, 8192);
        auto first = text.find("%s");
        ASSERT_NE(first, std::string::npos) << id;
        // The search resumes one past the first percent sign, so a second one of whatever kind
        // fails. A caller can then format the text with exactly one string argument.
        EXPECT_EQ(text.find('%', first + 1), std::string::npos) << id;
    }
}

// SetDebug is not called here, so the test counts on a fresh HostDir having debug lines enabled.
// Both logs must end up with 32 * 200 = 6400 lines.
TEST(HostLogs, ManyThreadsWriteWholeLines) {
    HostDir host;
    constexpr int kThreads = 32;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                std::string line = "SSL:  thread " + std::to_string(t) + " line " +
                                   std::to_string(i) + std::string(100, '.');
                WriteLog(-1, line.c_str());
                WriteDebugLog(-1, line.c_str());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& lines : {host.LogLines(), host.DebugLines()}) {
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
        // Each line names its thread and number, so all 6400 differ. The set exposes a duplicate
        // that would otherwise make up for a lost line in the plain count.
        std::set<std::string> distinct(lines.begin(), lines.end());
        EXPECT_EQ(distinct.size(), lines.size()) << "no line lost or merged";
        for (const auto& line : lines) {
            ASSERT_EQ(line.substr(0, 13), "SSL:  thread ");
            // The known 13-character start and the 100 dots at the end show a line that was cut or
            // mixed with another thread's.
            ASSERT_EQ(line.substr(line.size() - 100), std::string(100, '.'));
        }
    }
}

// Comparing the whole vectors proves that the dropped line never appears later, and that turning
// debug off leaves the ordinary log working.
TEST(HostLogs, DebugLinesOnlyWhenEnabled) {
    HostDir host;
    host.SetDebug(false);
    WriteDebugLog(-1, "SSL Debug:  dropped");
    WriteLog(-1, "kept");
    host.SetDebug(true);
    WriteDebugLog(-1, "SSL Debug:  recorded");
    EXPECT_EQ(host.DebugLines(), std::vector<std::string>{"SSL Debug:  recorded"});
    EXPECT_EQ(host.LogLines(), std::vector<std::string>{"kept"});
}

// A host that logs a failed call and then reads the call's code must find
// the code, not what the log's own file calls left (on Win32: 183 from
// opening an existing log, 3 when its directory is missing).
struct KeptCodeCase {
    const char* name;
    // WriteLog and WriteDebugLog share this type, so one test body covers both. The pointer also
    // decides later which file is read back.
    decltype(&WriteLog) log;
    bool existing_file;
    bool missing_directory;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const KeptCodeCase& c, std::ostream* out) {
    *out << c.name;
}

const KeptCodeCase kKeptCodeCases[] = {
    {"LogNewFile", WriteLog, false, false},
    {"LogExistingFile", WriteLog, true, false},
    {"LogMissingDirectory", WriteLog, false, true},
    {"DebugNewFile", WriteDebugLog, false, false},
    {"DebugExistingFile", WriteDebugLog, true, false},
    {"DebugMissingDirectory", WriteDebugLog, false, true},
};

class HostLogsKeep : public ::testing::TestWithParam<KeptCodeCase> {};

TEST_P(HostLogsKeep, TheCallersLastErrorCode) {
    HostDir host;
    const KeptCodeCase& c = GetParam();
    if (c.existing_file) {
        c.log(-1, "an earlier line");
        c.log(-1, "another earlier line");
    }
    // The directory is never created, so the logger's file calls fail, and the caller's code must
    // survive that too.
    if (c.missing_directory) HostbaseSetDirectory((host.path() / "gone").string().c_str());
    // Zero belongs in the list because a logger that restores only nonzero codes would leave its
    // own error behind for a caller that had none.
    for (DWORD code : {DWORD{0xA000126}, DWORD{0xFFFFFFFF}, DWORD{0}}) {
        SetLastError(code);
        c.log(-1, "SSL:  a line");
        EXPECT_EQ(GetLastError(), code) << std::hex << code;
    }
    if (!c.missing_directory) {
        auto lines = c.log == WriteLog ? host.LogLines() : host.DebugLines();
        // One line per code gives 3, and the two earlier lines of an existing file make 5.
        EXPECT_EQ(lines.size(), c.existing_file ? 5u : 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, HostLogsKeep, ::testing::ValuesIn(kKeptCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The log file stays open between lines; a line must still reach the file
// that the host's directory holds now, whatever became of the earlier one.
TEST(HostLogs, LinesFollowTheFileThatIsThereNow) {
    struct Case {
        const char* what;
        void (*change)(const fs::path& log);
        bool old_file_kept;
    } cases[] = {
        {"removed", [](const fs::path& log) { fs::remove(log); }, false},
        {"rotated", [](const fs::path& log) { fs::rename(log, log.string() + ".1"); }, true},
        {"replaced",
         [](const fs::path& log) {
             fs::rename(log, log.string() + ".1");
             // A file is already at the path again, so checking only that the path exists would
             // not reveal the change. Its first line is "fresh", which is why the checks below
             // look at the last line.
             WriteFile(log, "fresh\n");
         },
         true},
    };
    for (const auto& c : cases) {
        HostDir host;
        fs::path log = host.path() / kHostLogFile;
        WriteLog(-1, "before");
        c.change(log);
        // The file is looked for at most once a second: lines go on into
        // the old one until then, and only then into the new one.
        std::vector<std::string> now;
        int written = 0;
        // Five seconds leaves ample margin over the one-second lookup. The loop stops at the first
        // "after" seen in the new file, hence the count of exactly one below.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < end;) {
            WriteLog(-1, "after");
            ++written;
            now = host.LogLines();
            if (!now.empty() && now.back() == "after") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(now.empty()) << c.what;
        EXPECT_EQ(now.back(), "after") << c.what;
        EXPECT_EQ(std::count(now.begin(), now.end(), "before"), 0) << c.what;
        EXPECT_EQ(std::count(now.begin(), now.end(), "after"), 1)
            << c.what << ": once switched, every line goes to the new file";
        if (c.old_file_kept) {
            std::vector<std::string> old = ReadLines(log.string() + ".1");
            ASSERT_FALSE(old.empty()) << c.what;
            EXPECT_EQ(old.front(), "before") << c.what;
            // The old file holds "before" and all but the last "after". If the 40th write is the
            // first to reach the new file, the old one has 1 + 39 = 40 lines, which equals
            // written.
            EXPECT_EQ(old.size(), static_cast<std::size_t>(written))
                << c.what << ": every line before the switch went into the old file, none after it";
        }
    }
}

TEST(HostLogs, EachDirectoryGetsItsOwnLines) {
    HostDir first;
    WriteLog(-1, "first");
    {
        HostDir second;
        // This line follows the first with no wait, so a change of directory must take effect at
        // once and not at the next periodic lookup.
        WriteLog(-1, "second");
        EXPECT_EQ(second.LogLines(), std::vector<std::string>{"second"});
    }
    // The second HostDir is gone by now, so the first directory has to be named again. Its log
    // must then be appended to, not started anew.
    HostbaseSetDirectory(first.path().string().c_str());
    WriteLog(-1, "first again");
    EXPECT_EQ(first.LogLines(), (std::vector<std::string>{"first", "first again"}));
}

#ifndef _WIN32
TEST(HostLogs, FilesArePrivateToTheHostsUser) {
    HostDir host;
    host.SetDebug(true);
    mode_t old_mask = umask(0);  // the mode must not rest on the caller's mask
    WriteLog(-1, "line");
    WriteDebugLog(-1, "debug line");
    // The mask belongs to the whole process, so it is restored before the assertions, which may
    // leave the test early.
    umask(old_mask);
    for (const char* name : {kHostLogFile, kHostDebugLogFile}) {
        struct stat info {};
        ASSERT_EQ(stat((host.path() / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

// Nothing waits in a buffer of the process: what WriteLog took is in the
// file even when the process dies at once.
TEST(HostLogs, LinesOutliveAKilledProcess) {
    HostDir host;
    host.SetDebug(true);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WriteLog(-1, "one");
        WriteDebugLog(-1, "debug one");
        WriteLog(-1, "two");
        // SIGKILL ends the child without destructors or a flush of stdio buffers. It also keeps
        // the child from returning into the test runner or removing the directory it shares with
        // the parent.
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that exited normally could have flushed its buffers on the way out, so only death by
    // this signal makes the checks below meaningful.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(host.LogLines(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(host.DebugLines(), std::vector<std::string>{"debug one"});
}
#endif

TEST(HostFiles, ExistTellsFilesFromEverythingElse) {
    TempDir dir;
    WriteFile(dir.path() / "SERVER.KEY", "x");
    std::filesystem::create_directory(dir.path() / "SSL");
    // Only nonzero is required for a file that exists, not a particular value.
    EXPECT_NE(Exist((dir.path() / "SERVER.KEY").string().c_str()), 0);
    EXPECT_EQ(Exist((dir.path() / "MISSING").string().c_str()), 0);
    EXPECT_EQ(Exist((dir.path() / "SSL").string().c_str()), 0) << "a directory is no file";
    EXPECT_EQ(Exist(""), 0);
}

}  // namespace
