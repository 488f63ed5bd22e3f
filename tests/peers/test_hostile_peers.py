"""Hostile peers against the real sample host over loopback: peers that
trickle or say nothing, too many connections, a host out of descriptors or
threads, declared sizes over the limit, NUL and bare CR in commands and
data, data ends that other receivers read differently. Each case checks the
reply the peer gets and that a well-behaved client, connected in parallel,
still gets its message through."""
import itertools
import os
import resource
import shutil
import socket
import ssl
import subprocess
import threading
import time
import unittest

from peer_support import (WAIT_SECONDS, WIN32, HostDirectory, RunningHost, native_path, smtp_client,
                          unverified_context, wait_until)

TIMEOUT = 4  # the host's --timeout for the slow peers, seconds: a loaded machine
# (sanitizers, two cores) must not time the good client out between commands
SESSION_LIMIT = 8
MAX_CONNECTIONS = 6
NOBODY = 65534
SPARE_SETTLE = 0.2  # seconds
SERIAL = itertools.count(1)  # keeps subjects apart

REFUSED = b"421 localhost Service not available, closing connection\r\n"
TIMED_OUT = b"421 localhost Timeout, closing connection\r\n"
OUT_OF_DESCRIPTORS = "Sample host:  out of descriptors, new connections refused until some are free"
NO_THREAD = "Sample host:  connection refused, no thread could be started"
AT_CAP = "Sample host:  %d connections open, new connections refused until one ends" % MAX_CONNECTIONS


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)


def read_until_closed(sock):
    """Everything the host sends until it closes the connection."""
    data = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            return data
        if not chunk:
            return data
        data += chunk


def read_reply(sock):
    """One reply (all its lines), as bytes; what follows stays unread."""
    data = b""
    while True:
        chunk = sock.recv(1)
        if not chunk:
            return data
        data += chunk
        if data.endswith(b"\r\n"):
            last = data[:-2].rsplit(b"\r\n", 1)[-1]
            if len(last) < 4 or last[3:4] != b"-":
                return data


class GoodClient:
    """A well-behaved client, connected and greeted before the hostile peer
    starts, that sends its message while (or once) the peer misbehaves."""

    def __init__(self, port, subject):
        self.subject = subject
        began = time.monotonic()
        self.smtp = smtp_client(port)
        code, reply = self.smtp.ehlo("good.example.test")
        # Answered at once by a sound host; the host's command timeout is
        # short here, so a failure says how long the client's own steps took.
        if code != 250:
            raise AssertionError("EHLO answered %d %r, %.1f s after the connect began"
                                 % (code, reply, time.monotonic() - began))

    def deliver(self):
        with self.smtp:
            self.smtp.sendmail("good@example.test", ["bob@example.test"],
                               "Subject: %s\r\n\r\nA good message.\r\n" % self.subject)


class HostilePeers(unittest.TestCase):
    host_user = None
    timeout = 30  # long enough for a client that waits while a test works
    session_limit = 120

    @classmethod
    def setUpClass(cls):
        cls.dir = HostDirectory()
        if cls.host_user is not None:
            for root, dirs, names in os.walk(cls.dir.path):
                for name in dirs + names + [""]:
                    os.chown(os.path.join(root, name), cls.host_user, cls.host_user)
        cls.host = RunningHost(cls.dir, ["--timeout", str(cls.timeout), "--session-limit",
                                         str(cls.session_limit), "--max-connections",
                                         str(MAX_CONNECTIONS)] + cls.extra_args(),
                               user=cls.host_user)
        # Under Wine a line shows in the file a moment after it was written:
        # the start-up line must be in before a test marks where its own begin.
        wait_until(lambda: cls.dir.log_lines(), "the host's first log line")

    @classmethod
    def extra_args(cls):
        return []

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.dir.remove()

    def setUp(self):
        self.log_mark = len(self.dir.log_lines())

    def new_log_lines(self):
        return self.dir.log_lines()[self.log_mark:]

    def good_client(self):
        return GoodClient(self.host.plain_port, "good %s %d" % (self.id(), next(SERIAL)))

    def assert_delivered(self, good):
        good.deliver()
        message = self.dir.wait_message(good.subject)
        self.assertEqual(message.get_payload(), "A good message.\n")

    def greeted(self, port):
        sock = connect(port)
        self.assertEqual(read_reply(sock)[:4], b"220 ")
        return sock


class Slow(HostilePeers):
    timeout = TIMEOUT
    session_limit = SESSION_LIMIT

    def test_peers_that_stall_are_timed_out(self):
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = unverified_context().wrap_bio(incoming, outgoing)
        try:
            tls.do_handshake()
        except ssl.SSLWantReadError:
            pass
        hello_bytes = outgoing.read()

        def silent(sock):
            pass

        def then_silent(data):
            def peer(sock):
                sock.sendall(data)
            return peer

        def after(first, then):
            def peer(sock):
                sock.sendall(first)
                then(sock)
            return peer

        def trickle(data):
            def peer(sock):
                # One byte at a time, each well within the timeout: only the
                # whole line's (or handshake's) deadline ends it.
                for byte in data:
                    try:
                        sock.sendall(bytes([byte]))
                    except OSError:
                        return
                    time.sleep(0.5)
            return peer

        chatty_sent = []

        def chatty(sock):
            # A command every half second keeps each wait short; only the
            # session's deadline can end it before the peer stops.
            for _ in range(int(SESSION_LIMIT / 0.5) * 4):
                try:
                    sock.sendall(b"NOOP\r\n")
                except OSError:
                    return
                chatty_sent.append(1)
                time.sleep(0.5)

        # name, implicit TLS, what the peer does, what it receives after the
        # greeting (None: 250s, then the timeout; b"": a close, perhaps
        # after a TLS alert)
        cases = [
            ("silent", False, silent, TIMED_OUT),
            # Done well within the session's deadline, but not within the
            # timeout: the whole command must come within that.
            ("trickling a command", False, trickle(b"NOOP NOOP\r\n"), TIMED_OUT),
            ("silent in data", False,
             then_silent(b"HELO x\r\nMAIL FROM:<a@x>\r\nRCPT TO:<b@x>\r\nDATA\r\nSubject: x\r\n"),
             b"250 localhost greets x\r\n250 OK\r\n250 OK\r\n"
             b"354 End data with <CR><LF>.<CR><LF>\r\n" + TIMED_OUT),
            ("past the session deadline", False, chatty, None),
            ("silent in the handshake", True, silent, b""),
            ("trickling the handshake", True, trickle(hello_bytes), b""),
            ("trickling the handshake after STARTTLS", False,
             after(b"STARTTLS\r\n", trickle(hello_bytes)), b"220 Ready to start TLS\r\n"),
        ]
        for name, implicit, peer, expected in cases:
            with self.subTest(name):
                self.setUp()
                sock = connect(self.host.implicit_port if implicit else self.host.plain_port)
                if not implicit:
                    self.assertEqual(read_reply(sock)[:4], b"220 ")
                worker = threading.Thread(target=peer, args=(sock,))
                worker.start()
                # While the peer stalls, another client comes and goes.
                self.assert_delivered(self.good_client())
                got = read_until_closed(sock)
                worker.join(WAIT_SECONDS)
                sock.close()
                if expected is None:
                    # Never a wait as long as the timeout: the session's
                    # deadline ended it.
                    replies = got.split(b"\r\n")
                    self.assertEqual(got.split(b"\r\n")[-2:], [TIMED_OUT[:-2], b""])
                    self.assertEqual(set(replies[:-2]), {b"250 OK"})
                    # Cut off while the peer still talked.
                    self.assertLess(len(replies) - 2, int(SESSION_LIMIT / 0.5) * 4)
                elif expected == b"" or expected.startswith(b"220 Ready"):
                    # then a close, perhaps after a TLS alert record (0x15)
                    self.assertEqual(got[:len(expected)], expected)
                    self.assertIn(got[len(expected):][:1], (b"", b"\x15"))
                else:
                    self.assertEqual(got, expected)


class Crowded(HostilePeers):
    def test_connections_over_the_cap_are_refused(self):
        good = self.good_client()
        crowd = [self.greeted(self.host.plain_port) for _ in range(MAX_CONNECTIONS - 1)]
        try:
            over_plain = connect(self.host.plain_port)
            self.assertEqual(read_until_closed(over_plain), REFUSED)
            over_plain.close()
            over_implicit = connect(self.host.implicit_port)
            self.assertEqual(read_until_closed(over_implicit), b"")
            over_implicit.close()
            self.assertEqual(self.new_log_lines().count(AT_CAP), 1)
        finally:
            for sock in crowd:
                sock.close()
        self.assert_delivered(good)
        # With the crowd gone a new client gets in again.
        self.assert_delivered(self.good_client())


@unittest.skipIf(WIN32, "under Wine the wineserver takes descriptors for the program")
class OutOfDescriptors(HostilePeers):
    def test_host_out_of_descriptors_refuses_and_recovers(self):
        good = self.good_client()
        pid = self.host.process.pid
        saved = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        in_use = len(os.listdir("/proc/%d/fd" % pid))
        crowd = []
        try:
            resource.prlimit(pid, resource.RLIMIT_NOFILE, (in_use + 3, saved[1]))
            refused = None
            for _ in range(10):
                # Until a connection must be refused the host does not spend
                # its spare descriptor, nor say that it is out of them: a
                # thread that finds none for its next accept waits for a
                # connection. (The pause gives such a thread the time to
                # show itself; it cannot fail a host that waits.)
                time.sleep(SPARE_SETTLE)
                self.assertNotIn(OUT_OF_DESCRIPTORS, self.new_log_lines())
                sock = connect(self.host.plain_port)
                first = read_reply(sock)
                crowd.append(sock)
                if first != b"" and first[:4] != b"220 ":
                    refused = first
                    break
            # Each pending connection is taken and refused, not left queued
            # while the accepting thread spins.
            self.assertEqual(refused, REFUSED)
            implicit = connect(self.host.implicit_port)
            self.assertEqual(read_until_closed(implicit), b"")
            implicit.close()
            self.assertEqual(self.new_log_lines().count(OUT_OF_DESCRIPTORS), 1)
        finally:
            # Descriptors back before the crowd's threads end: the
            # sanitizers' own checks at a thread's end need one.
            resource.prlimit(pid, resource.RLIMIT_NOFILE, saved)
            for sock in crowd:
                sock.close()
        self.assert_delivered(good)
        self.assert_delivered(self.good_client())


class ThreadShortage:
    def check_thread_shortage(self, begin, end):
        """With no thread to be had between begin() and end(), a new
        connection is refused alone, and the one that has its thread goes
        on."""
        good = self.good_client()
        begin()
        try:
            for implicit, expected in ((False, REFUSED), (True, b"")):
                with self.subTest(implicit=implicit):
                    sock = connect(self.host.implicit_port if implicit else self.host.plain_port)
                    self.assertEqual(read_until_closed(sock), expected)
                    sock.close()
            wait_until(lambda: len(self.new_log_lines()) >= 2, "two log lines")
            self.assertEqual(self.new_log_lines(), [NO_THREAD, NO_THREAD])
            self.assert_delivered(good)
        finally:
            end()
        self.assert_delivered(self.good_client())


@unittest.skipIf(WIN32, "RLIMIT_NPROC is a Linux limit")
@unittest.skipUnless(os.geteuid() == 0, "the host must run as another user than root")
class OutOfThreads(HostilePeers, ThreadShortage):
    # Root ignores RLIMIT_NPROC: the host runs as nobody.
    host_user = NOBODY

    def test_no_thread_for_a_connection_refuses_that_connection_only(self):
        pid = self.host.process.pid
        saved = []
        self.check_thread_shortage(lambda: saved.append(self.set_thread_limit(pid, 0)),
                                   lambda: self.set_thread_limit(pid, saved[0]))

    def set_thread_limit(self, pid, soft):
        """Sets the host's soft RLIMIT_NPROC and gives the one before. Done
        as the host's user: root may lack CAP_SYS_RESOURCE (in a container)
        and then cannot touch another user's limits."""
        script = ("import resource; soft, hard = resource.prlimit(%d, resource.RLIMIT_NPROC); "
                  "resource.prlimit(%d, resource.RLIMIT_NPROC, (%d, hard)); print(soft)"
                  % (pid, pid, soft))
        done = subprocess.run(["/usr/bin/python3", "-c", script], user=NOBODY, check=True,
                              capture_output=True, text=True, timeout=WAIT_SECONDS)
        return int(done.stdout)


class ThreadsRefusedByTheHook(HostilePeers, ThreadShortage):
    # The host's test hook fails the thread's start the way the system
    # does; under Wine the only way to run this row.
    @classmethod
    def extra_args(cls):
        return ["--test-refuse-threads", native_path(cls.flag())]

    @classmethod
    def flag(cls):
        return os.path.join(cls.dir.path, "no-threads")

    def test_no_thread_for_a_connection_refuses_that_connection_only(self):
        def begin():
            with open(self.flag(), "w"):
                pass

        self.check_thread_shortage(begin, lambda: os.unlink(self.flag()))


class BadInput(HostilePeers):
    def conversation(self, steps):
        """Sends each step's bytes and reads one reply to each."""
        sock = self.greeted(self.host.plain_port)
        try:
            replies = []
            for data in steps:
                sock.sendall(data)
                replies.append(read_reply(sock))
            return replies
        finally:
            sock.close()

    def test_commands(self):
        ok = b"250 OK\r\n"
        bad = b"501 Syntax error: NUL or bare CR in command\r\n"
        helo = b"HELO x\r\n"
        greets = b"250 localhost greets x\r\n"
        # name, what is sent (one reply each), the replies
        cases = [
            ("size over the limit", [helo, b"MAIL FROM:<a@x> SIZE=10485761\r\n"],
             [greets, b"552 Message size exceeds fixed maximum message size\r\n"]),
            ("size far over the limit", [helo, b"MAIL FROM:<a@x> SIZE=99999999999999999999999\r\n"],
             [greets, b"552 Message size exceeds fixed maximum message size\r\n"]),
            ("size at the limit", [helo, b"MAIL FROM:<a@x> size=10485760\r\n"], [greets, ok]),
            ("size without a number", [helo, b"MAIL FROM:<a@x> SIZE=ten\r\n", b"MAIL FROM:<a@x> SIZE=\r\n"],
             [greets, b"501 Syntax: SIZE=number\r\n", b"501 Syntax: SIZE=number\r\n"]),
            ("other parameters", [helo, b"MAIL FROM:<a@x> BODY=8BITMIME\r\n"], [greets, ok]),
            ("nul", [b"NOOP\x00\r\n", b"HELO x\x00y\r\n"], [bad, bad]),
            ("bare cr", [helo, b"MAIL FROM:<a@x>\rRCPT TO:<b@x>\r\n", b"NOOP\r\r\n"],
             [greets, bad, bad]),
            ("bare lf ends a command", [b"NOOP\n", b"HELO x\n"], [ok, greets]),
        ]
        for name, steps, replies in cases:
            with self.subTest(name):
                good = self.good_client()
                self.assertEqual(self.conversation(steps), replies)
                self.assert_delivered(good)

    def test_message_data(self):
        start = [b"HELO x\r\n", b"MAIL FROM:<a@x>\r\n", b"RCPT TO:<b@x>\r\n", b"DATA\r\n"]
        start_replies = [b"250 localhost greets x\r\n", b"250 OK\r\n", b"250 OK\r\n",
                         b"354 End data with <CR><LF>.<CR><LF>\r\n"]
        stored = b"250 OK message stored\r\n"
        refused = b"554 Message refused: NUL or bare CR in data\r\n"
        # name, the data up to and with its end, the reply, the stored body
        # (None: nothing stored)
        cases = [
            ("nul", b"Subject: %s\r\n\r\nA\x00B\r\n.\r\n", refused, None),
            ("bare cr", b"Subject: %s\r\n\r\nA\rB\r\n.\r\n", refused, None),
            ("bare cr in a header", b"Subject: %s\rBcc: x\r\n\r\nbody\r\n.\r\n", refused, None),
            ("bare lf before the dot", b"Subject: %s\r\n\r\nbody\n.\r\nMAIL FROM:<c@x>\r\n.\r\n",
             stored, "body\n.\nMAIL FROM:<c@x>\n"),
            ("bare lf after the dot", b"Subject: %s\r\n\r\nbody\r\n.\nRSET\r\n.\r\n",
             stored, "body\n.\nRSET\n"),
            ("bare lf lines", b"Subject: %s\n\nline one\nline two\r\n.\r\n",
             stored, "line one\nline two\n"),
            ("dot stuffing", b"Subject: %s\r\n\r\n..one\r\n.\r\n", stored, ".one\n"),
        ]
        for name, data, reply, body in cases:
            with self.subTest(name):
                good = self.good_client()
                subject = "data %s %d" % (name, next(SERIAL))
                replies = self.conversation(start + [data % subject.encode(), b"NOOP\r\n"])
                self.assertEqual(replies, start_replies + [reply, b"250 OK\r\n"])
                self.assert_delivered(good)
                found = [m for m in self.dir.messages() if m["Subject"] == subject]
                if body is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual([m.get_payload() for m in found], [body])


if __name__ == "__main__":
    unittest.main()
