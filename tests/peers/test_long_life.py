"""10,000 connections in sequence through one sample host: plain sessions,
STARTTLS, implicit TLS and clients that close at once. Afterwards the host's
open descriptors and threads come back to what they were at rest, and every
message it acknowledged is in the mailbox. POSIX: the counts come from
/proc."""
import os
import socket
import time
import unittest

from peer_support import (WAIT_SECONDS, WIN32, HostDirectory, RunningHost, unverified_context,
                          wait_until)

CONNECTIONS = int(os.environ.get("SECLAYER_LONG_LIFE_CONNECTIONS", "10000"))
WAITING_THREADS = 16  # Listener::kWaitingThreads
WARM_UP = 50  # the first connections start what stays: a pooled thread, the module's cache


class Client:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def reply(self):
        """The next whole reply (its last line) as text."""
        while True:
            while b"\r\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\r\n", 1)
                if line[3:4] != b"-":
                    return line.decode("latin-1")
            data = self.sock.recv(4096)
            if not data:
                raise AssertionError("the host closed early")
            self.buffer += data

    def command(self, line):
        self.sock.sendall(line.encode() + b"\r\n")
        return self.reply()


@unittest.skipIf(WIN32, "descriptor and thread counts come from /proc")
class LongLife(unittest.TestCase):
    def setUp(self):
        self.dir = HostDirectory()
        self.host = RunningHost(self.dir, extra=["--timeout", "30"])
        self.context = unverified_context()
        self.stored = 0

    def tearDown(self):
        self.host.stop()
        self.dir.remove()

    def counts(self):
        pid = self.host.process.pid
        return (len(os.listdir("/proc/%d/fd" % pid)), len(os.listdir("/proc/%d/task" % pid)))

    def settled_counts(self):
        """The counts once the last session's thread has gone back to wait:
        the same in two readings a little apart."""
        previous = [None]

        def same_twice():
            now = self.counts()
            settled = now == previous[0]
            previous[0] = now
            return now if settled else None
        return wait_until(same_twice, "steady descriptor and thread counts")

    def session(self, index):
        kind = index % 10
        sock = socket.create_connection(("127.0.0.1", self.host.plain_port if kind != 0
                                         else self.host.implicit_port), timeout=WAIT_SECONDS)
        try:
            if kind == 7:
                return  # a client that goes without a word
            if kind == 0:
                sock = self.context.wrap_socket(sock, server_hostname="mail.example.test")
            client = Client(sock)
            self.assertTrue(client.reply().startswith("220 "))
            self.assertTrue(client.command("EHLO client.example.test").startswith("250 "))
            if kind == 5:
                self.assertTrue(client.command("STARTTLS").startswith("220 "))
                client.sock = self.context.wrap_socket(sock, server_hostname="mail.example.test")
                sock = client.sock
                self.assertTrue(client.command("EHLO client.example.test").startswith("250 "))
            if kind in (0, 3, 5):
                self.assertTrue(client.command("MAIL FROM:<a@example.test>").startswith("250 "))
                self.assertTrue(client.command("RCPT TO:<b@example.test>").startswith("250 "))
                self.assertTrue(client.command("DATA").startswith("354 "))
                reply = client.command("Subject: long life %d\r\n\r\nbody\r\n." % index)
                self.assertEqual(reply, "250 OK message stored")
                self.stored += 1
            self.assertTrue(client.command("QUIT").startswith("221 "))
        finally:
            sock.close()

    def test_ten_thousand_connections_leave_descriptors_and_threads_at_rest(self):
        for index in range(WARM_UP):
            self.session(index)
        rest = self.settled_counts()
        started = time.monotonic()
        for index in range(WARM_UP, WARM_UP + CONNECTIONS):
            self.session(index)
        elapsed = time.monotonic() - started
        # The last sessions' threads finish after the client has its answer.
        try:
            after = wait_until(lambda: self.counts() if self.counts() == rest else None,
                               "descriptors and threads back at rest", seconds=10)
        except AssertionError:
            after = self.settled_counts()
        print("%d connections in %.1f s; descriptors, threads: at rest %s, after %s"
              % (CONNECTIONS, elapsed, rest, after))
        self.assertEqual(after[0], rest[0], "descriptors")
        # Each port keeps up to 16 finished threads waiting for the next
        # connection; two sessions that overlapped for a moment leave two.
        self.assertLessEqual(after[1], rest[1] + 2 * WAITING_THREADS, "threads")
        self.assertEqual(len(self.dir.messages()), self.stored)


if __name__ == "__main__":
    unittest.main()
