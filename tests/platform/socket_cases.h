// What the close test must tell apart on a connected socket, and what the
// peer does to bring each state about. Shared by the tests of low and of
// high descriptors.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "loopback.h"

namespace platform_test {

using namespace loopback_testing;

enum class PeerAction { Nothing, SendsData, Closes, Resets };
enum class Expected { NotReadable, DataWaiting, PeerGone };

struct SocketCase {
    const char* name;
    PeerAction action;
    Expected expected;
};

inline std::ostream& operator<<(std::ostream& out, const SocketCase& c) {
    return out << c.name;
}

inline const SocketCase kSocketCases[] = {
    {"nothing_sent", PeerAction::Nothing, Expected::NotReadable},
    {"data_waiting", PeerAction::SendsData, Expected::DataWaiting},
    {"peer_closed", PeerAction::Closes, Expected::PeerGone},
    {"peer_reset", PeerAction::Resets, Expected::PeerGone},
};

inline const char kPeerData[] = "EHLO client.example\r\n";

// Lets the peer act; the peer's socket is closed (or stays open for the
// returned pair's owner to close).
inline void ActAsPeer(LoopbackPair& pair, PeerAction action) {
    switch (action) {
        case PeerAction::Nothing:
            return;
        case PeerAction::SendsData:
            ASSERT_TRUE(SendText(pair.connected, kPeerData));
            break;
        case PeerAction::Closes:
            CloseQuietly(pair.connected);
            pair.connected = INVALID_SOCKET;
            break;
        case PeerAction::Resets:
            CloseWithReset(pair.connected);
            pair.connected = INVALID_SOCKET;
            break;
    }
}

// The close test's two calls on the host's socket, checked for the case:
// nothing to read is 0; otherwise readable, and FIONREAD tells data (a
// count) from a peer that has gone (0 bytes, or a failure).
inline void ExpectCloseTestSees(SOCKET socket, Expected expected) {
    if (expected == Expected::NotReadable) {
        EXPECT_EQ(SocketReadableNow(socket), 0);
        return;
    }
    // Loopback traffic arrives at once in practice; the bounded wait only
    // keeps the check from racing it.
    ASSERT_TRUE(WaitReadable(socket, 10000));
    ASSERT_EQ(SocketReadableNow(socket), 1);
    u_long waiting = 12345;
    int result = ioctlsocket(socket, FIONREAD, &waiting);
    if (expected == Expected::DataWaiting) {
        ASSERT_EQ(result, 0);
        EXPECT_EQ(waiting, sizeof kPeerData - 1);
    } else {
        EXPECT_TRUE(result == SOCKET_ERROR || waiting == 0) << "FIONREAD gave " << waiting;
    }
}

}  // namespace platform_test
