// Many host threads at once through the one shared context: handshakes on
// both sides, data, and peers that give up at random points (seeded, so a
// failure can be replayed).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "handshake.h"
#include "loopback.h"
#include "module_fixture.h"
#include "tls_peer.h"

namespace connection_testing {
namespace {

constexpr int kPairs = 64;
constexpr int kRoundsPerPair = 8;
constexpr unsigned kSeed = 20240611;

enum class Behaviour {
    Talks,           // handshake, one message echoed, close
    ModuleConnects,  // the module is the client; the peer a server that echoes
    ClosesBeforeHello,
    SendsGarbage,
    ResetsAfterHello,
    ClosesAfterHandshake,
    ResetsAfterHandshake,
};
constexpr int kBehaviours = 7;

#ifdef _WIN32
// Under Wine the allocations of all threads meet at one heap lock whose
// waiters spin; with every core of a large machine spinning the run slows
// twentyfold and handshakes outlast the sockets' receive time-out. On a few
// cores the same threads still run in parallel, at full speed.
constexpr int kMaxCores = 4;

class CoreLimit {
  public:
    CoreLimit() {
        DWORD_PTR system = 0;
        if (!GetProcessAffinityMask(GetCurrentProcess(), &saved_, &system)) return;
        DWORD_PTR limited = 0;
        int cores = 0;
        for (DWORD_PTR bit = 1; bit != 0 && cores < kMaxCores; bit <<= 1)
            if (saved_ & bit) {
                limited |= bit;
                ++cores;
            }
        SetProcessAffinityMask(GetCurrentProcess(), limited);
    }
    ~CoreLimit() {
        if (saved_) SetProcessAffinityMask(GetCurrentProcess(), saved_);
    }
    CoreLimit(const CoreLimit&) = delete;
    CoreLimit& operator=(const CoreLimit&) = delete;

  private:
    DWORD_PTR saved_ = 0;
};
#else
struct CoreLimit {};
#endif

struct Tally {
    std::atomic<int> calls{0};
    std::atomic<int> successes{0};
    std::atomic<int> faults{0};
};

// The peers' own contexts, made once: a context per peer would spend most of
// the run making contexts rather than connections.
struct PeerContexts {
    SslCtxPtr client = MakeClientContext();
    SslCtxPtr server = MakeServerContext();
};

std::string Message(int pair, int round) {
    return "message " + std::to_string(pair) + "." + std::to_string(round);
}

class ThreadsTest : public ModuleTest {
  protected:
    // The host's side of one connection: the handshake call, then an echo
    // until the peer ends.
    void Host(Behaviour behaviour, SOCKET socket, const std::string& message, Tally& tally) {
        const bool connects = behaviour == Behaviour::ModuleConnects;
        HandshakeOutcome outcome = RunHandshake(connects ? connect_ : accept_, socket);
        ++tally.calls;
        if ((outcome.result == 0) != (outcome.slot != nullptr) ||
            (outcome.result != 0 && outcome.result != -1))
            ++tally.faults;
        if (outcome.result != 0) {
            if (behaviour == Behaviour::Talks || connects) ++tally.faults;
            return;
        }
        ++tally.successes;
        if (connects) {
            char buffer[64];
            if (send_(outcome.slot, 0, message.data(), static_cast<int>(message.size())) !=
                    static_cast<int>(message.size()) ||
                recv_(outcome.slot, 0, buffer, sizeof buffer) != static_cast<int>(message.size()) ||
                std::string(buffer, message.size()) != message)
                ++tally.faults;
        } else {
            for (int turn = 0; turn < 16; ++turn) {
                char buffer[64];
                int got = recv_(outcome.slot, 0, buffer, sizeof buffer);
                if (got <= 0) break;
                if (send_(outcome.slot, 0, buffer, got) != got) break;
            }
        }
        free_(outcome.slot, 0);
    }

    // The peer's side; false when a peer that should have been served was not.
    static bool Peer(Behaviour behaviour, Connection& pair, const std::string& message,
                     const PeerContexts& contexts) {
        SOCKET socket = pair.client.get();
        switch (behaviour) {
            case Behaviour::Talks: {
                TlsClient client(socket, contexts.client.get());
                bool served = client.Handshake() && client.Flush() && client.Write(message) &&
                              client.Read(message.size()) == message;
                ShutdownSend(socket);
                return served;
            }
            case Behaviour::ModuleConnects: {
                TlsServer server(socket, contexts.server.get());
                if (!server.Accept()) return false;
                char buffer[64];
                int got = SSL_read(server.ssl(), buffer, sizeof buffer);
                return got > 0 && SSL_write(server.ssl(), buffer, got) == got;
            }
            case Behaviour::ClosesBeforeHello:
                ShutdownSend(socket);
                return true;
            case Behaviour::SendsGarbage:
                // A record header announcing a handshake, then text; the end
                // follows so that a module still waiting for more gets it.
                SendAll(socket, "\x16\x03\x01\x00\x04garbage that is no hello");
                ShutdownSend(socket);
                return true;
            case Behaviour::ResetsAfterHello: {
                TlsClient client(socket, contexts.client.get());
                (void)client.SendHello();
                ResetAndClose(pair.client);
                return true;
            }
            case Behaviour::ClosesAfterHandshake: {
                TlsClient client(socket, contexts.client.get());
                if (client.Handshake()) (void)client.Flush();
                ShutdownSend(socket);
                return true;
            }
            case Behaviour::ResetsAfterHandshake: {
                TlsClient client(socket, contexts.client.get());
                if (client.Handshake()) (void)client.Flush();
                ResetAndClose(pair.client);
                return true;
            }
        }
        return false;
    }
};

TEST_F(ThreadsTest, ManyConnectionsAtOnceThroughOneContext) {
    [[maybe_unused]] const CoreLimit core_limit;
    const PeerContexts contexts;
    Tally tally;
    std::atomic<int> unserved_peers{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < kPairs; ++index) {
        threads.emplace_back([&, index] {
            std::mt19937 random(kSeed + static_cast<unsigned>(index));
            for (int round = 0; round < kRoundsPerPair; ++round) {
                // Half of the connections behave; the rest spread over the
                // ways of giving up.
                int pick = static_cast<int>(random() % (2 * kBehaviours));
                auto behaviour =
                    static_cast<Behaviour>(pick < kBehaviours ? pick % 2 : pick - kBehaviours);
                Connection pair = ConnectedPair();
                const std::string message = Message(index, round);
                std::thread host([&] { Host(behaviour, pair.server.get(), message, tally); });
                if (!Peer(behaviour, pair, message, contexts)) ++unserved_peers;
                host.join();
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(tally.faults.load(), 0) << "seed " << kSeed;
    EXPECT_EQ(unserved_peers.load(), 0) << "seed " << kSeed;
    EXPECT_EQ(tally.calls.load(), kPairs * kRoundsPerPair);
    // Every handshake call wrote exactly one whole line: the cipher line or
    // its failure.
    auto lines = host_.LogLines();
    ASSERT_EQ(static_cast<int>(lines.size()), tally.calls.load());
    const std::string cipher_prefix = "SSL:  Cipher is ";
    int cipher_lines = 0;
    for (const auto& line : lines)
        if (line.rfind(cipher_prefix, 0) == 0) ++cipher_lines;
    EXPECT_EQ(cipher_lines, tally.successes.load());
}

}  // namespace
}  // namespace connection_testing
