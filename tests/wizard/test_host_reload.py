"""The sample host's side of a new certificate: it reports its SSL server as
running only while its module has a key and a certificate to serve; a start
request (as the wizard makes it through hostctl) loads the module afresh; a
reload request (SIGHUP, or sample_host reload over the control channel)
waits until no TLS connection is open, new TLS connections wait meanwhile,
and no live connection is dropped."""
import ctypes
import os
import platform
import signal
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
from peer_support import (WAIT_SECONDS, WIN32, HostDirectory, RunningHost,  # noqa: E402
                          host_command, hostctl_query, make_store, native_path,
                          unverified_context, wait_until)

# The host's lines, spelled out.
STARTED = "Sample host:  SSL interface started"
NOT_STARTED = "Sample host:  SSL interface not started"
RELOADING = "Sample host:  reloading the SSL interface module once no TLS connection is open"
RELOADED = "Sample host:  SSL interface module reloaded"
SYS_TGKILL = 234


def peer_subject(port):
    """The common name of the certificate the implicit TLS port presents."""
    with socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS) as raw:
        with unverified_context().wrap_socket(raw) as tls:
            der = tls.getpeercert(binary_form=True)
            tls.recv(1024)
    text = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-subject"], input=der,
                          capture_output=True, check=True).stdout.decode()
    return text.strip()


class Session:
    """An SMTP conversation on the implicit TLS port, step by step."""

    def __init__(self, port):
        raw = socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
        self.tls = unverified_context().wrap_socket(raw)
        self.file = self.tls.makefile("rb")
        self.expect(b"220 ")

    def expect(self, start):
        while True:
            line = self.file.readline()
            if not line:
                raise AssertionError("connection closed, waiting for %r" % start)
            if line.startswith(start):
                return line
            if not line[3:4] == b"-":
                raise AssertionError("got %r, waiting for %r" % (line, start))

    def say(self, line, answer):
        self.tls.sendall(line + b"\r\n")
        return self.expect(answer)

    def close(self):
        self.file.close()
        self.tls.close()


class HostReload(unittest.TestCase):
    def setUp(self):
        self.dir = HostDirectory(with_store=False)
        self.host = None

    def tearDown(self):
        if self.host:
            self.host.stop()
        self.dir.remove()

    def test_empty_store_reports_stopped_and_a_start_request_loads_afresh(self):
        self.host = RunningHost(self.dir)
        self.assertEqual(self.host.interface_line, NOT_STARTED)
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "0")
        make_store(self.dir.path, host_name="first.example.test")
        # The store is there now, but the loaded module has nothing to serve.
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "0")
        self.assertEqual(hostctl_query("start", "SSL", self.dir.path), "1")
        self.host.wait_line(RELOADED)
        self.host.wait_line(STARTED)
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "1")
        self.assertEqual(peer_subject(self.host.implicit_port), "subject=CN = first.example.test")

    def message_half_sent(self, client, subject):
        """A host started with a key and certificate, and a TLS session to it
        in the middle of a message: the first half of its data sent."""
        make_store(self.dir.path, host_name="first.example.test")
        self.host = RunningHost(self.dir)
        self.assertEqual(self.host.interface_line, STARTED)
        session = Session(self.host.implicit_port)
        session.say(b"EHLO " + client, b"250 ")
        session.say(b"MAIL FROM:<a@example.test>", b"250 ")
        session.say(b"RCPT TO:<b@example.test>", b"250 ")
        session.say(b"DATA", b"354 ")
        session.tls.sendall(b"Subject: " + subject + b"\r\n\r\nfirst half\r\n")
        return session

    def reload_keeps_open_connection(self, request):
        old = self.message_half_sent(b"old.client", b"begun before the reload")

        make_store(self.dir.path, host_name="second.example.test")
        request()
        self.host.wait_line(RELOADING)
        # A new TLS connection now waits for the reload instead of starting
        # on the module that is about to go.
        newcomer = {}
        waiting = threading.Thread(
            target=lambda: newcomer.update(subject=peer_subject(self.host.implicit_port)))
        waiting.start()
        waiting.join(1.0)
        self.assertTrue(waiting.is_alive(), "a new TLS connection went ahead of the reload")
        self.assertNotIn(RELOADED, self.host.stdout)

        # The connection opened before the reload completes its message.
        old.tls.sendall(b"second half\r\n.\r\n")
        old.expect(b"250 ")
        old.say(b"QUIT", b"221 ")
        old.close()
        self.host.wait_line(RELOADED)
        self.host.wait_line(STARTED)
        waiting.join(WAIT_SECONDS)
        self.assertEqual(newcomer.get("subject"), "subject=CN = second.example.test")
        self.assertEqual(peer_subject(self.host.implicit_port),
                         "subject=CN = second.example.test")
        self.dir.wait_message("begun before the reload")

    @unittest.skipIf(WIN32, "no SIGHUP on Win32")
    def test_sighup_reloads_without_dropping_a_live_connection(self):
        self.reload_keeps_open_connection(lambda: self.host.process.send_signal(signal.SIGHUP))

    @unittest.skipIf(WIN32 or platform.machine() != "x86_64", "tgkill by its x86-64 number")
    def test_sighup_on_a_connection_thread_drops_no_connection(self):
        # Sent to the host it lands on one of its threads the kernel picks;
        # sent to each of them, it also lands where a connection's thread
        # waits to receive with a timeout, which a handler would end.
        tls = self.message_half_sent(b"tls.client", b"signalled")
        plain = socket.create_connection(("127.0.0.1", self.host.plain_port),
                                         timeout=WAIT_SECONDS)
        plain_lines = plain.makefile("rb")
        self.assertTrue(plain_lines.readline().startswith(b"220 "))
        pid = self.host.process.pid
        tasks = "/proc/%d/task" % pid

        def all_waiting():
            # Each thread's state is the field after its name in brackets.
            states = []
            for tid in os.listdir(tasks):
                with open(os.path.join(tasks, tid, "stat")) as stat:
                    states.append(stat.read().rsplit(")", 1)[1].split()[0])
            return all(state == "S" for state in states)

        # Both connections' threads are waiting for their clients now.
        wait_until(all_waiting, "every thread of the host waiting")
        syscall = ctypes.CDLL(None, use_errno=True).syscall
        for tid in os.listdir(tasks):
            syscall(SYS_TGKILL, pid, int(tid), signal.SIGHUP)
        # The reload waits for the open TLS connection.
        self.host.wait_line(RELOADING)
        plain.sendall(b"NOOP\r\n")
        self.assertEqual(plain_lines.readline(), b"250 OK\r\n")
        # The TLS connection ends the message it began.
        tls.tls.sendall(b"second half\r\n.\r\n")
        tls.expect(b"250 ")
        tls.say(b"QUIT", b"221 ")
        tls.close()
        self.host.wait_line(RELOADED)
        plain.sendall(b"QUIT\r\n")
        self.assertTrue(plain_lines.readline().startswith(b"221 "))
        plain_lines.close()
        plain.close()
        self.dir.wait_message("signalled")

    def test_reload_action_reloads_without_dropping_a_live_connection(self):
        def ask():
            done = subprocess.run(host_command(["reload", "--dir", native_path(self.dir.path)]),
                                  capture_output=True, text=True, timeout=WAIT_SECONDS)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout.splitlines(), ["sample host: reload requested"])
        self.reload_keeps_open_connection(ask)


if __name__ == "__main__":
    unittest.main()
