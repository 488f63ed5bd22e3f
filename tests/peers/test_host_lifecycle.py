"""The sample host as a host drives its SSL interface: QPIStartServer at
start-up, what it offers when the interface did not start, a clean stop
(QPIShutDownServer, then the module unloaded) with connections still
open, and start-up failures."""
import os
import signal
import socket
import subprocess
import unittest

from peer_support import (HOST_MISSING_LINE, HOST_STOPPED, HOST_STOPPING, IMPLICIT_REFUSED,
                          INTERFACE_NOT_STARTED, INTERFACE_STARTED, INTERFACE_STOPPED, WAIT_SECONDS,
                          WIN32, HostDirectory, RunningHost, host_command, native_path, smtp_client,
                          wait_until)


class Stopping(unittest.TestCase):
    def setUp(self):
        self.dir = HostDirectory()

    def tearDown(self):
        self.dir.remove()

    def assert_clean_stop(self, host, status):
        self.assertEqual(status, 0, host.stderr)
        self.assertEqual(host.stdout[-3:],
                         [HOST_STOPPING, INTERFACE_STOPPED, HOST_STOPPED])
        self.assertEqual(self.dir.log_lines()[-1], INTERFACE_STOPPED)

    def test_stop_on_end_of_standard_input(self):
        host = RunningHost(self.dir)
        self.assert_clean_stop(host, host.stop())

    @unittest.skipIf(WIN32, "signals reach a Wine program as a kill")
    def test_stop_on_signals(self):
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number):
                host = RunningHost(self.dir)
                self.assert_clean_stop(host, host.signal(number))

    def test_open_connections_are_cut_off_after_the_grace_time(self):
        host = RunningHost(self.dir)
        idle = socket.create_connection(("127.0.0.1", host.plain_port), timeout=WAIT_SECONDS)
        self.assertTrue(idle.recv(1024).startswith(b"220 "))
        status = host.stop()
        self.assertEqual(idle.recv(1024), b"")
        idle.close()
        self.assert_clean_stop(host, status)

    def test_connection_finishing_within_the_grace_time_completes(self):
        host = RunningHost(self.dir, ["--grace", "30"])
        client = smtp_client(host.plain_port)
        client.ehlo()
        host.process.stdin.close()
        self.assertEqual(host.next_line(), HOST_STOPPING)
        # Accepting has stopped, but the open conversation goes on.
        client.sendmail("a@example.test", ["b@example.test"], "Subject: late\r\n\r\nx\r\n")
        client.quit()
        self.assert_clean_stop(host, host.stop())
        self.dir.wait_message("late")


class WithoutInterface(unittest.TestCase):
    def test_no_store_means_no_tls_offered(self):
        directory = HostDirectory(with_store=False)
        host = RunningHost(directory)
        try:
            self.assertEqual(host.interface_line, INTERFACE_NOT_STARTED)
            # Under Wine a line shows in the file a moment after it was written.
            wait_until(lambda: directory.log_lines() == [INTERFACE_NOT_STARTED], "the log")
            with smtp_client(host.plain_port) as client:
                client.ehlo()
                self.assertFalse(client.has_extn("starttls"))
                self.assertEqual(client.docmd("STARTTLS")[0], 454)
            implicit = socket.create_connection(("127.0.0.1", host.implicit_port),
                                                timeout=WAIT_SECONDS)
            self.assertEqual(implicit.recv(1024), b"")
            implicit.close()
            directory.wait_log_line(IMPLICIT_REFUSED)
        finally:
            host.stop()
            directory.remove()

    def test_old_host_logs_the_module_line_and_offers_no_tls(self):
        directory = HostDirectory()
        # An empty text 4518 marks a host older than 3.10.
        strings = os.path.join(directory.path, "strings.txt")
        with open(strings, encoding="latin-1") as table:
            lines = [line for line in table.read().splitlines() if not line.startswith("4518=")]
        with open(strings, "w", encoding="latin-1") as table:
            table.write("\n".join(lines + ["4518="]) + "\n")
        host = RunningHost(directory)
        try:
            self.assertEqual(host.interface_line, INTERFACE_NOT_STARTED)
            expected = [HOST_MISSING_LINE, INTERFACE_NOT_STARTED]
            wait_until(lambda: directory.log_lines() == expected, "the log")
        finally:
            host.stop()
            directory.remove()


class StartUpFailures(unittest.TestCase):
    def run_host(self, args):
        return subprocess.run(host_command(args), capture_output=True, text=True,
                              timeout=WAIT_SECONDS, stdin=subprocess.DEVNULL)

    def test_failures_before_serving(self):
        directory = HostDirectory()
        try:
            missing = native_path(os.path.join(directory.path, "nothing-here.dll"))
            cases = [("missing module", ["--dir", native_path(directory.path), "--module", missing],
                      1, "cannot load"),
                     ("unknown option", ["--colour"], 2, "unknown option --colour"),
                     ("bad port", ["--plain-port", "65536"], 2, "bad or missing value")]
            for name, args, status, text in cases:
                with self.subTest(name):
                    done = self.run_host(args)
                    self.assertEqual(done.returncode, status)
                    self.assertIn(text, done.stderr)
                    self.assertEqual(done.stdout, "")
        finally:
            directory.remove()


if __name__ == "__main__":
    unittest.main()
