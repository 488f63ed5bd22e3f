"""scripts/run-sample-host.sh as a newcomer meets it, on this build tree and
a demo directory of its own: in a terminal (tmux, 80 x 24) the introduction
stays readable until Enter opens the wizard, and a cancelled wizard is
reported with the command that opens it again and no hint for a certificate
that is not there; piped, the demo values are announced on standard error
and the printed s_client hint verifies; over a store whose certificate
comes from an authority, no hint names SERVER.CRT."""
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peers"))
sys.path.insert(0, os.path.join(HERE, "..", "wizard"))
from peer_support import BIN, WAIT_SECONDS, WIN32, LineReader, wait_until  # noqa: E402
from test_end_to_end_tmux import SCREENS, Terminal  # noqa: E402

SCRIPT = os.path.join(HERE, "..", "..", "scripts", "run-sample-host.sh")
BUILD = os.path.dirname(BIN)
LAST_LINE = "Stop it with Ctrl+C."


def ports_the_system_never_hands_out():
    """Two free loopback ports below the system's ephemeral range. The
    script binds its ports only after building and making the store, and
    a port free now but inside that range may by then be another
    connection's local port or another test's port 0: below the range only
    a process that names the port can take it."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as limits:
        lowest_ephemeral = int(limits.read().split()[0])
    candidates = random.sample(range(10000, lowest_ephemeral), 200)
    ports = []
    for port in candidates:
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
        ports.append(port)
        if len(ports) == 2:
            return ports
    raise AssertionError("no two free ports below %d" % lowest_ephemeral)


@unittest.skipIf(WIN32, "the main job runs the native build")
class MainJob(unittest.TestCase):
    def setUp(self):
        self.demo = tempfile.mkdtemp(prefix="main-job-")
        self.plain, self.implicit = ports_the_system_never_hands_out()
        self.env = dict(os.environ, BUILD=BUILD, DEMO=self.demo, PLAIN_PORT=str(self.plain),
                        IMPLICIT_PORT=str(self.implicit))
        self.terminal = None
        self.job = None

    def tearDown(self):
        if self.terminal:
            # SIGHUP from a closed terminal reloads the host: Ctrl+C ends it.
            self.terminal.keys("C-c")
            wait_until(lambda: subprocess.run(
                self.terminal.tmux + ["has-session", "-t", self.terminal.name],
                capture_output=True).returncode != 0 or "EXIT=" in self.terminal.screen(),
                "the job's end")
            self.terminal.close()
        if self.job:
            self.job.terminate()
            self.job.wait(WAIT_SECONDS)
            for stream in (self.job.stdout, self.job.stderr):
                stream.close()
        shutil.rmtree(self.demo, ignore_errors=True)

    def test_terminal_introduction_then_a_cancelled_wizard(self):
        command = " ".join("%s=%s" % item for item in (
            ("BUILD", BUILD), ("DEMO", self.demo), ("PLAIN_PORT", self.plain),
            ("IMPLICIT_PORT", self.implicit))) + " bash " + SCRIPT
        self.terminal = Terminal("mainjob%d" % os.getpid(), command, HERE)
        screen = self.terminal.wait_for("Press Enter to open the wizard",
                                        save="main-job-1-introduction")
        lines = screen.splitlines()
        # Whole lines: none wrapped at the terminal's 80 columns.
        at = lines.index("No certificate store yet: certsetup opens the module's wizard to "
                         "make one.")
        self.assertEqual(lines[at:at + 5], [
            "No certificate store yet: certsetup opens the module's wizard to make one.",
            "OK goes to the certificate page; fill it in (Tab moves between fields) and",
            "choose Generate Server Certificate (Enter). Escape cancels; the host then",
            "starts without TLS.",
            "Press Enter to open the wizard (Ctrl+C stops here)."], screen)
        self.assertNotIn("To activate SSL capabilities", screen)
        self.terminal.keys("Enter")
        self.terminal.wait_for("To activate SSL capabilities", save="main-job-2-wizard")
        self.terminal.keys("Escape")
        self.terminal.wait_for("Sample host:  SSL interface not started",
                               save="main-job-3-cancelled")
        # Lines with the temporary paths may wrap: joined again.
        screen = subprocess.run(self.terminal.tmux + ["capture-pane", "-p", "-J", "-t",
                                                      self.terminal.name],
                                check=True, capture_output=True, text=True).stdout
        configure = "    %s/bin/sample_host configure --dir %s" % (BUILD, self.demo)
        expected = [
            "The wizard was closed without a certificate: the host starts without TLS.",
            "To make one while it runs, open the wizard again with",
            configure,
            "(the running host then starts TLS), or stop the host and run this again.",
        ]
        lines = screen.splitlines()
        at = lines.index(expected[0])
        self.assertEqual(lines[at:at + 4], expected, screen)
        at = lines.index("No key and certificate: plain SMTP only. Reach it with:")
        self.assertEqual(lines[at:at + 5], [
            "No key and certificate: plain SMTP only. Reach it with:",
            "    swaks --to x@example.test --server 127.0.0.1:%d" % self.plain,
            "TLS once the wizard has made a key and a certificate:",
            configure, LAST_LINE], screen)
        self.assertNotIn("SERVER.CRT", screen)
        self.assertNotIn("s_client", screen)

    def start_piped(self):
        self.job = subprocess.Popen(["bash", SCRIPT], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                    env=self.env)
        self.reader = LineReader(self.job.stdout)
        lines = []
        while True:
            lines.append(self.reader.next())
            if lines[-1] == LAST_LINE:
                return lines

    def test_piped_output_announces_the_demo_values_and_a_hint_that_verifies(self):
        lines = self.start_piped()
        crt = os.path.join(self.demo, "SSL", "SERVER.CRT")
        at = lines.index("Reach it with:")
        self.assertEqual(lines[at + 2:at + 4], [
            "    openssl s_client -crlf -nocommands -verify_return_error \\",
            "        -CAfile %s -connect 127.0.0.1:%d" % (crt, self.implicit)])
        self.assertIn("certsetup made the store with demo values (its pages: "
                      "certsetup.transcript).", lines)
        # The hint as printed, against the running host.
        command = (lines[at + 2].strip().rstrip("\\") + lines[at + 3]).split()
        self.reader.until("^Sample host:  SSL interface started$")
        done = subprocess.run(command, input="QUIT\r\n", capture_output=True, text=True,
                              timeout=WAIT_SECONDS)
        self.assertIn("Verify return code: 0 (ok)", done.stdout)
        self.job.terminate()
        self.job.wait(WAIT_SECONDS)
        self.assertEqual(self.job.stderr.read().splitlines()[0],
                         "run-sample-host.sh: no terminal: certsetup makes the store with demo "
                         "values (host name mail.example.test)")

    def test_authority_certificate_gets_no_self_signed_hint(self):
        store = os.path.join(self.demo, "SSL")
        os.makedirs(store)
        key, ca = os.path.join(store, "SERVER.KEY"), os.path.join(store, "SERVER.CA")
        subprocess.run(["openssl", "genrsa", "-traditional", "-out", key, "2048"], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "req", "-new", "-x509", "-key", key, "-days", "30", "-subj",
                        "/CN=mail.example.test", "-out", ca], check=True, capture_output=True)
        lines = self.start_piped()
        at = lines.index("Reach it with:")
        self.assertEqual(lines[at + 2],
                         "    openssl s_client -crlf -nocommands -connect 127.0.0.1:%d"
                         % self.implicit)
        self.assertFalse(any("SERVER.CRT" in line for line in lines), lines)
        self.job.terminate()
        self.job.wait(WAIT_SECONDS)
        self.assertNotIn("no terminal", self.job.stderr.read())


if __name__ == "__main__":
    unittest.main()
