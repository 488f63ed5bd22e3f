// A message body on its way into the mailbox: held in memory within its
// bound and the host's body memory, in a spool file beyond, and in either
// case appended whole and byte for byte as the mbox format wants it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "body_memory.h"
#include "mailbox.h"
#include "spool.h"
#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// Lines of the body as the session hands them over (no line ends), with a
// "From " line now and then and some long lines among short ones.
std::vector<std::string> BodyLines(std::size_t bytes) {
    std::vector<std::string> lines;
    std::size_t total = 0;
    for (int n = 0; total < bytes; ++n) {
        std::string line = n % 997 == 5 ? "From the start of a line " + std::to_string(n)
                                        : "line " + std::to_string(n) + " of the body";
        if (n % 101 == 3) line += std::string(3000 + n % 500, 'x');
        total += line.size() + 1;
        lines.push_back(line);
    }
    return lines;
}

std::string StoredForm(const std::vector<std::string>& lines) {
    std::string stored;
    for (const std::string& line : lines)
        stored += (line.compare(0, 5, "From ") == 0 ? ">" : "") + line + "\n";
    return stored;
}

Envelope SomeEnvelope() {
    Envelope envelope;
    envelope.helo = "client.example.test";
    envelope.receiver = "mail.example.test";
    envelope.sender = "a@example.test";
    envelope.recipients = {"b@example.test"};
    return envelope;
}

// The mailbox holds exactly one entry: the header lines, then this body,
// then the blank line that ends the entry.
void ExpectOneEntryWithBody(const TempDir& dir, const std::string& body) {
    std::string box = ReadFile(dir.path() / kMailboxFile);
    ASSERT_GT(box.size(), body.size() + 1);
    std::size_t header = box.size() - body.size() - 1;
    EXPECT_EQ(box.compare(0, 5, "From "), 0);
    // The last header line ends the header right where the body begins.
    std::size_t received = box.rfind("\nReceived: from ", header);
    ASSERT_NE(received, std::string::npos);
    EXPECT_EQ(box.find('\n', received + 1), header - 1);
    // Compared without printing megabytes.
    EXPECT_TRUE(box.compare(header, body.size(), body) == 0) << "the body is not stored as sent";
    EXPECT_EQ(box.back(), '\n');
    EXPECT_EQ(box[box.size() - 2], '\n');
}

TEST(Spool, BodyIsDeliveredWholeInMemoryAndBeyondItsBounds) {
    struct Case {
        const char* name;
        std::size_t host_memory;  // 0: none at all
        std::size_t max_in_memory;
        std::size_t body_bytes;
        bool stays_in_memory;
    };
    const Case cases[] = {
        {"small, in memory", 64 * kMiB, Spool::kMaxInMemory, 2 * kKiB, true},
        {"several blocks, in memory", 64 * kMiB, Spool::kMaxInMemory, 3 * kMiB, true},
        {"over its own bound", 64 * kMiB, 1 * kMiB, 3 * kMiB, false},
        {"host memory spent part way", 1 * kMiB + 64 * kKiB, Spool::kMaxInMemory, 3 * kMiB, false},
        {"no host memory", 0, Spool::kMaxInMemory, 200 * kKiB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Mailbox mailbox(dir.dir());
        auto memory = std::make_unique<BodyMemory>(c.host_memory);
        std::vector<std::string> lines = BodyLines(c.body_bytes);
        {
            Spool spool(dir.dir(), c.host_memory > 0 ? memory.get() : nullptr, c.max_in_memory);
            for (const std::string& line : lines) spool.AddLine(line);
            EXPECT_EQ(spool.in_memory(), c.stays_in_memory);
            EXPECT_EQ(spool.size(), StoredForm(lines).size());
            ASSERT_TRUE(mailbox.Deliver(SomeEnvelope(), spool));
        }
        ExpectOneEntryWithBody(dir, StoredForm(lines));
        EXPECT_EQ(memory->left(), c.host_memory) << "memory not given back";
    }
}

// One large body takes most of the host's memory: the next one finds too
// little and goes to a file; once the first is gone, the next one after
// that stays in memory again, in the blocks the first gave back.
TEST(Spool, HostMemoryIsSharedByTheBodiesAndGivenBack) {
    TempDir dir;
    Mailbox mailbox(dir.dir());
    BodyMemory memory(3 * kMiB, 3 * kMiB);
    std::vector<std::string> lines = BodyLines(1500 * kKiB);
    auto first = std::make_unique<Spool>(dir.dir(), &memory);
    for (const std::string& line : lines) first->AddLine(line);
    ASSERT_TRUE(first->in_memory());
    {
        Spool second(dir.dir(), &memory);
        for (const std::string& line : lines) second.AddLine(line);
        EXPECT_FALSE(second.in_memory());
        EXPECT_TRUE(first->in_memory());
    }
    first.reset();
    EXPECT_EQ(memory.left(), 3 * kMiB);
    {
        // Other text than the first's, so that a block kept from it and
        // not wholly written over shows.
        std::vector<std::string> other = BodyLines(1400 * kKiB);
        for (std::string& line : other) line.insert(0, "other ");
        Spool third(dir.dir(), &memory);
        for (const std::string& line : other) third.AddLine(line);
        EXPECT_TRUE(third.in_memory());
        ASSERT_TRUE(mailbox.Deliver(SomeEnvelope(), third));
        ExpectOneEntryWithBody(dir, StoredForm(other));
    }
    EXPECT_EQ(memory.left(), 3 * kMiB);
}

// Many connections at once on one host's body memory: some bodies find it
// spent and go to files, every one is stored whole and apart from the
// others, and the memory is whole again at the end.
TEST(Spool, ManyBodiesAtOnceShareTheHostMemory) {
    constexpr int kThreads = 8;
    constexpr int kEach = 4;
    TempDir dir;
    Mailbox mailbox(dir.dir());
    BodyMemory memory(3 * kMiB, 2 * kMiB);
    std::vector<std::string> bodies(kThreads * kEach);
    std::atomic<int> in_memory{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int m = 0; m < kEach; ++m) {
                std::vector<std::string> lines = BodyLines(1100 * kKiB + 37 * kKiB * m);
                std::string name = "body " + std::to_string(t * kEach + m);
                for (std::string& line : lines) line.insert(0, name + " ");
                bodies[t * kEach + m] = StoredForm(lines);
                Spool spool(dir.dir(), &memory);
                for (const std::string& line : lines) spool.AddLine(line);
                in_memory += spool.in_memory() ? 1 : 0;
                EXPECT_TRUE(mailbox.Deliver(SomeEnvelope(), spool));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(in_memory, 0);
    EXPECT_EQ(memory.left(), 3 * kMiB);
    std::string box = ReadFile(dir.path() / kMailboxFile);
    int found = 0;
    for (const std::string& body : bodies) {
        // Each body once, whole, after its header's last line and before
        // the blank line that ends its entry.
        std::size_t at = box.find("+0000\n" + body + "\n");
        EXPECT_NE(at, std::string::npos) << body.substr(0, 12) << " is not stored whole";
        found += at != std::string::npos;
    }
    EXPECT_EQ(found, kThreads * kEach);
    std::size_t entries = 0;
    for (std::size_t at = 0; (at = box.find("\nFrom ", at)) != std::string::npos; ++at) ++entries;
    EXPECT_EQ(entries + 1, bodies.size());
}

}  // namespace
