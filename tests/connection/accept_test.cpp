// SSLaccept against the test's own OpenSSL client on real loopback sockets:
// the debug and log lines, the slot, the last-error code and the close test.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <future>

#include "handshake.h"
#include "loopback.h"
#include "module_fixture.h"
#include "tls_peer.h"

namespace connection_testing {
namespace {

class AcceptTest : public ModuleTest {};

struct NegotiatedCase {
    const char* name;
    ClientOptions client;
    // The cipher line: the suite's version as SSL_CIPHER_get_version names
    // it, then its name.
    const char* line;
};

class AcceptNegotiates : public AcceptTest, public ::testing::WithParamInterface<NegotiatedCase> {};

// The client sends nothing after its Finished yet: the close test finds the
// socket not readable and the connection is accepted.
TEST_P(AcceptNegotiates, WritesTenDebugLinesThenTheCipherLine) {
    Connection pair = ConnectedPair();
    auto server = StartHandshake(accept_, pair.server.get());
    TlsClient client(pair.client.get(), GetParam().client);
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(client.Flush());
    HandshakeOutcome outcome = server.get();

    ASSERT_EQ(outcome.result, 0);
    ASSERT_NE(outcome.slot, nullptr);
    EXPECT_NE(outcome.slot, NotAHandle());
    EXPECT_EQ(host_.DebugLines(), SuccessfulAcceptDebugLines());
    EXPECT_EQ(host_.LogLines(), Lines(GetParam().line));
    EXPECT_EQ(host_.LogLines(), Lines(client.CipherLine()));

    // The live handle carries data both ways.
    ASSERT_TRUE(client.Write("EHLO client"));
    char buffer[64] = {};
    ASSERT_EQ(recv_(outcome.slot, 0, buffer, sizeof buffer), 11);
    EXPECT_EQ(std::string(buffer, 11), "EHLO client");
    ASSERT_EQ(send_(outcome.slot, 0, "250 OK", 6), 6);
    EXPECT_EQ(client.Read(6), "250 OK");
    free_(outcome.slot, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Suites, AcceptNegotiates,
    ::testing::Values(NegotiatedCase{"Tls13", {}, "SSL:  Cipher is TLSv1.3 TLS_AES_256_GCM_SHA384"},
                      NegotiatedCase{"Tls12Ecdhe",
                                     {TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256"},
                                     "SSL:  Cipher is TLSv1.2 ECDHE-RSA-AES128-GCM-SHA256"},
                      // The text is the suite's own oldest version, not the negotiated one.
                      NegotiatedCase{"Tls12RsaSha1",
                                     {TLS1_2_VERSION, "AES128-SHA"},
                                     "SSL:  Cipher is SSLv3 AES128-SHA"}),
    [](const auto& info) { return std::string(info.param.name); });

// The client's first data arrives in the same segment as its Finished: the
// socket is readable with bytes waiting, and those bytes are not lost.
TEST_F(AcceptTest, AcceptsAClientWhoseDataFollowsTheHandshakeAtOnce) {
    Connection pair = ConnectedPair();
    auto server = StartHandshake(accept_, pair.server.get());
    TlsClient client(pair.client.get());
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(SendAll(pair.client.get(), client.TakePending() + client.Seal("EHLO at once")));
    HandshakeOutcome outcome = server.get();

    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(host_.DebugLines(), SuccessfulAcceptDebugLines());
    EXPECT_EQ(host_.LogLines(), Lines(client.CipherLine()));
    char buffer[64] = {};
    ASSERT_EQ(recv_(outcome.slot, 0, buffer, sizeof buffer), 12);
    EXPECT_EQ(std::string(buffer, 12), "EHLO at once");
    free_(outcome.slot, 0);
}

// The Finished and the end of the stream leave in one segment, so the end is
// there when the close test looks. Without that (WinSock has no TCP_CORK)
// the order of the two is left to chance, and under Wine the end was seen
// to overtake the Finished.
TEST_F(AcceptTest, RefusesAClientThatClosesRightAfterTheHandshake) {
    if (!CanSendWithEndTogether()) GTEST_SKIP() << "no way to send data and its end together";
    Connection pair = ConnectedPair();
    auto server = StartHandshake(accept_, pair.server.get());
    TlsClient client(pair.client.get());
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(SendWithEndTogether(pair.client.get(), client.TakePending()));
    HandshakeOutcome outcome = server.get();

    ASSERT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.slot, nullptr);
    EXPECT_EQ(outcome.last_error, kAllBits);
    EXPECT_EQ(host_.LogLines(), Lines("Error accepting SSL connection, socket closed by client."));
    auto expected_debug = SuccessfulAcceptDebugLines();
    expected_debug.resize(8);  // no cipher is asked for
    EXPECT_EQ(host_.DebugLines(), expected_debug);
}

// ---- the slot and the socket around a live connection ----------------------

// SSLfree sends no closure alert (quiet shutdown) and leaves the socket open:
// the next bytes on it are the host's own, in both directions.
TEST_F(AcceptTest, SocketCarriesPlainBytesAfterSslFree) {
    Connection pair = ConnectedPair();
    auto server = StartHandshake(accept_, pair.server.get());
    TlsClient client(pair.client.get());
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(client.Flush());
    HandshakeOutcome outcome = server.get();
    ASSERT_EQ(outcome.result, 0);
    // The client reads past the session tickets, so nothing of TLS is left
    // unread on its side.
    ASSERT_EQ(send_(outcome.slot, 0, "220 ready", 9), 9);
    ASSERT_EQ(client.Read(9), "220 ready");

    free_(outcome.slot, 0);

    ASSERT_TRUE(SendAll(pair.server.get(), "plain after"));
    EXPECT_EQ(ReceiveUpTo(pair.client.get(), 11), "plain after");
    ASSERT_TRUE(SendAll(pair.client.get(), "and back"));
    EXPECT_EQ(ReceiveUpTo(pair.server.get(), 8), "and back");
    EXPECT_EQ(host_.LogLines(), Lines(client.CipherLine()));
}

struct ResumptionCase {
    const char* name;
    ClientOptions client;
};

class AcceptResumes : public AcceptTest, public ::testing::WithParamInterface<ResumptionCase> {};

// A session of a connection ended with SSLfree stays with the shared context
// and a returning client resumes it; a resumed connection's session (with
// TLS 1.3 the new ticket it was sent) resumes again.
TEST_P(AcceptResumes, ResumesTheSessionOfAFreedConnection) {
    SslSessionPtr session;
    for (int round = 0; round < 3; ++round) {
        Connection pair = ConnectedPair();
        auto server = StartHandshake(accept_, pair.server.get());
        ClientOptions options = GetParam().client;
        options.session = session.get();
        TlsClient client(pair.client.get(), options);
        ASSERT_TRUE(client.Handshake());
        ASSERT_TRUE(client.Flush());
        HandshakeOutcome outcome = server.get();
        ASSERT_EQ(outcome.result, 0);
        ASSERT_EQ(send_(outcome.slot, 0, "x", 1), 1);
        ASSERT_EQ(client.Read(1), "x");
        EXPECT_EQ(SSL_session_reused(client.ssl()), round > 0 ? 1 : 0) << "round " << round;
        // A copy: freeing the client unshut would mark its own session as
        // not resumable.
        session.reset(SSL_SESSION_dup(SSL_get0_session(client.ssl())));
        ASSERT_TRUE(session);
        free_(outcome.slot, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, AcceptResumes,
    ::testing::Values(
        // By session id: only the server's session cache can resume it.
        ResumptionCase{"Tls12SessionId", {TLS1_2_VERSION, nullptr, SSL_OP_NO_TICKET}},
        ResumptionCase{"Tls12Ticket", {TLS1_2_VERSION}}, ResumptionCase{"Tls13", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a TLS 1.3 server's session tickets ------------------------------------

// As long as the loopback sockets' own receive timeout.
constexpr int kReceiveTimeoutMs = 20000;

struct ReadingHostCase {
    const char* name;
    // Asks SSLpending and waits for the socket itself before SSLrecv.
    bool polls_first;
};

class TicketsBeforeTheHostReads : public AcceptTest,
                                  public ::testing::WithParamInterface<ReadingHostCase> {};

// A host that reads first (a STARTTLS server waiting for the client's
// command) must not keep a TLS 1.3 server's tickets from a client that waits
// for its ticket before it speaks, whether it reads at once or asks
// SSLpending and waits on the socket first.
TEST_P(TicketsBeforeTheHostReads, ReachAClientThatWaitsForItsTicket) {
    Connection pair = ConnectedPair();
    auto server = StartHandshake(accept_, pair.server.get());
    TlsClient client(pair.client.get());
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(client.Flush());
    HandshakeOutcome outcome = server.get();
    ASSERT_EQ(outcome.result, 0);
    const bool polls_first = GetParam().polls_first;
    auto reading = std::async(std::launch::async, [this, &outcome, &pair, polls_first] {
        if (polls_first &&
            (pending_(outcome.slot, 0) != 0 || !WaitReadable(pair.server.get(), kReceiveTimeoutMs)))
            return std::string("nothing to read");
        char buffer[64] = {};
        const int got = recv_(outcome.slot, 0, buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    });

    EXPECT_TRUE(client.ReceiveTicket());
    ASSERT_TRUE(client.Write("EHLO client"));
    EXPECT_EQ(reading.get(), "EHLO client");
    free_(outcome.slot, 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, TicketsBeforeTheHostReads,
                         ::testing::Values(ReadingHostCase{"ReadsAtOnce", false},
                                           ReadingHostCase{"PollsFirst", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A connection freed before the host wrote anything still sends its
// tickets, and the next connection resumes with one.
TEST_F(AcceptTest, Tls13TicketsLeaveWhenAnUnwrittenConnectionIsFreed) {
    SslSessionPtr session;
    for (int round = 0; round < 2; ++round) {
        Connection pair = ConnectedPair();
        auto server = StartHandshake(accept_, pair.server.get());
        ClientOptions options;
        options.session = session.get();
        TlsClient client(pair.client.get(), options);
        ASSERT_TRUE(client.Handshake());
        ASSERT_TRUE(client.Flush());
        HandshakeOutcome outcome = server.get();
        ASSERT_EQ(outcome.result, 0);
        free_(outcome.slot, 0);
        pair.server.Close();

        ASSERT_TRUE(client.ReceiveTicket()) << "round " << round;
        EXPECT_EQ(SSL_session_reused(client.ssl()), round == 1 ? 1 : 0) << "round " << round;
        session.reset(SSL_SESSION_dup(SSL_get0_session(client.ssl())));
        ASSERT_TRUE(session);
    }
}

// ---- what the shared context's session cache keeps --------------------------

// Session ids only: without tickets nothing but the module's own cache can
// resume a session.
const ClientOptions kSessionIdClient{TLS1_2_VERSION, nullptr, SSL_OP_NO_TICKET};

// The client's session (a copy it may keep) from a connection that offered
// offer, whether it was resumed, and the module's result.
struct Visit {
    SslSessionPtr session;
    bool reused = false;
    int result = 99;
};

class SessionCacheTest : public AcceptTest {
  protected:
    // A connection that completes and ends with SSLfree; or, with
    // close_at_once, one whose client closes with its Finished, which
    // SSLaccept refuses after the handshake.
    Visit Connect(SSL_SESSION* offer, bool close_at_once = false) {
        Visit visit;
        Connection pair = ConnectedPair();
        auto server = StartHandshake(accept_, pair.server.get());
        ClientOptions options = kSessionIdClient;
        options.session = offer;
        TlsClient client(pair.client.get(), options);
        const bool shaken = close_at_once ? client.HandshakeClosingWithFinished()
                                          : client.Handshake() && client.Flush();
        HandshakeOutcome outcome = server.get();
        visit.result = outcome.result;
        EXPECT_TRUE(shaken);
        if (outcome.result == 0) free_(outcome.slot, 0);
        visit.reused = SSL_session_reused(client.ssl()) == 1;
        visit.session.reset(SSL_SESSION_dup(SSL_get0_session(client.ssl())));
        return visit;
    }
};

struct EndCase {
    const char* name;
    bool close_at_once;  // the failure exit instead of SSLfree
    int result;
    const char* line;  // the module's line for the first connection
    bool resumed;      // the second connection resumes the first's session
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class SessionAfterTheEnd : public SessionCacheTest,
                           public ::testing::WithParamInterface<EndCase> {};

// SSLfree shuts the connection down (quietly) first, which keeps its
// session; the failure exit frees it without that, which drops it.
TEST_P(SessionAfterTheEnd, IsResumedOnlyAfterSslFree) {
    if (GetParam().close_at_once && !CanSendWithEndTogether())
        GTEST_SKIP() << "no way to send data and its end together";
    Visit first = Connect(nullptr, GetParam().close_at_once);
    ASSERT_EQ(first.result, GetParam().result);
    ASSERT_TRUE(first.session);
    EXPECT_EQ(host_.LogLines(), Lines(GetParam().line));
    host_.ClearLogs();

    Visit second = Connect(first.session.get());
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.reused, GetParam().resumed);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SessionAfterTheEnd,
    ::testing::Values(EndCase{"SslFree", false, 0,
                              "SSL:  Cipher is TLSv1.2 ECDHE-RSA-AES256-GCM-SHA384", true},
                      EndCase{"FailureExit", true, -1,
                              "Error accepting SSL connection, socket closed by client.", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The cache is set to 128 sessions. OpenSSL 3.0 counts the session being
// added before it makes room, so a cache of 128 keeps the 127 newest: of 128
// sessions made, all but the oldest resume. (A size of 127 would lose the
// second oldest as well; 129 would keep the oldest.)
TEST_F(SessionCacheTest, KeepsTheNewestSessionsOfItsSize) {
    constexpr int kMade = 128;
    constexpr int kKept = 127;
    std::vector<SslSessionPtr> sessions;
    for (int made = 0; made < kMade; ++made) {
        Visit visit = Connect(nullptr);
        ASSERT_EQ(visit.result, 0) << "connection " << made;
        ASSERT_FALSE(visit.reused);
        sessions.push_back(std::move(visit.session));
    }
    // Newest first: a resumed session is not cached again, so the checks
    // themselves push nothing out.
    int resumed = 0;
    for (int index = kMade - 1; index >= kMade - kKept; --index) {
        Visit visit = Connect(sessions[index].get());
        ASSERT_EQ(visit.result, 0);
        if (visit.reused)
            ++resumed;
        else
            ADD_FAILURE() << "session " << index << " was not resumed";
    }
    EXPECT_EQ(resumed, kKept);
    EXPECT_FALSE(Connect(sessions[0].get()).reused) << "the oldest session is still cached";
}

}  // namespace
}  // namespace connection_testing
