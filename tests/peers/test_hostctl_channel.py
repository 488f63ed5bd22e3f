"""hostctl against a running sample host (and with none): QPiIsServerActive
and QPiStartServer through the control channel of the host's directory,
called by a program bound to hostctl by name."""
import os
import smtplib
import socket
import subprocess
import tempfile
import unittest

from peer_support import (INTERFACE_NOT_STARTED, INTERFACE_STARTED, WAIT_SECONDS, WIN32,
                          HostDirectory, RunningHost, host_command, hostctl_query, make_store,
                          native_path)

RELOADING = "Sample host:  reloading the SSL interface module once no TLS connection is open"
RELOADED = "Sample host:  SSL interface module reloaded"


class WithoutHost(unittest.TestCase):
    def test_no_host_means_not_active_and_start_goes_nowhere(self):
        empty = tempfile.mkdtemp(prefix="no-host-")
        try:
            for verb in ("active", "start"):
                with self.subTest(verb):
                    self.assertEqual(hostctl_query(verb, "SSL", empty), "0")
            self.assertEqual(os.listdir(empty), [])
        finally:
            os.rmdir(empty)

    @unittest.skipIf(WIN32, "a Unix socket file is the POSIX channel")
    def test_socket_left_by_a_vanished_host_answers_nothing(self):
        directory = tempfile.mkdtemp(prefix="stale-")
        stale = socket.socket(socket.AF_UNIX)
        stale.bind(os.path.join(directory, "control.sock"))
        stale.close()
        try:
            self.assertEqual(hostctl_query("active", "SSL", directory), "0")
        finally:
            os.unlink(os.path.join(directory, "control.sock"))
            os.rmdir(directory)


class WithHost(unittest.TestCase):
    def tearDown(self):
        for host in getattr(self, "hosts", []):
            host.stop()
        self.dir.remove()

    def start_host(self, with_store=True, existing_dir=None):
        if existing_dir is None:
            self.dir = HostDirectory(with_store=with_store)
        host = RunningHost(existing_dir or self.dir)
        self.hosts = getattr(self, "hosts", []) + [host]
        return host

    def test_running_host_answers_for_its_ssl_server(self):
        host = self.start_host()
        self.assertEqual(host.interface_line, INTERFACE_STARTED)
        cases = [("active", "SSL", "1"), ("active", "POP3", "0"), ("active", "ssl", "0"),
                 ("start", "POP3", "0"), ("start", "SSL", "1"), ("active", "SSL", "1")]
        for verb, server, answer in cases:
            with self.subTest(verb=verb, server=server):
                self.assertEqual(hostctl_query(verb, server, self.dir.path), answer)
        # The start request made the host load the module afresh and call
        # QPIStartServer once more.
        self.assertEqual(self.dir.log_lines().count(INTERFACE_STARTED), 2)
        self.assertEqual([host.next_line() for _ in range(3)],
                         [RELOADING, RELOADED, INTERFACE_STARTED])

    def test_start_request_starts_the_interface_once_a_store_exists(self):
        host = self.start_host(with_store=False)
        self.assertEqual(host.interface_line, INTERFACE_NOT_STARTED)
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "0")
        self.assertEqual(hostctl_query("start", "SSL", self.dir.path), "0")
        make_store(self.dir.path)
        self.assertEqual(hostctl_query("start", "SSL", self.dir.path), "1")
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "1")
        # Each start request loads the module afresh: the first found no
        # store to serve, the second one.
        self.assertEqual(self.dir.log_lines()[-6:],
                         [RELOADING, RELOADED, INTERFACE_NOT_STARTED,
                          RELOADING, RELOADED, INTERFACE_STARTED])
        with smtplib.SMTP("127.0.0.1", host.plain_port, timeout=WAIT_SECONDS) as client:
            client.ehlo()
            self.assertTrue(client.has_extn("starttls"))

    def test_stopped_host_is_no_longer_active(self):
        host = self.start_host()
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "1")
        self.assertEqual(host.stop(), 0)
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "0")
        if not WIN32:
            self.assertFalse(os.path.exists(os.path.join(self.dir.path, "control.sock")))

    def test_second_host_in_the_same_directory_leaves_the_channel_to_the_first(self):
        self.start_host()
        second = self.start_host(existing_dir=self.dir)
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "1")
        second.stop()
        self.assertIn("no control channel", second.stderr)
        # The first host still answers after the second one has gone.
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "1")


if __name__ == "__main__":
    unittest.main()
