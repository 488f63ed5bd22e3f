"""A newcomer's way, in a real terminal (tmux, 80 x 24): certsetup over an
empty store, the fields typed and the certificate generated; the sample
host then serves that store to a verifying client; sample_host configure
replaces the certificate through SSL_CONFIG, SSL_NEW_CERT (Yes) and a new
generation; a reload makes the running host serve the new certificate while
a connection opened before the reload completes its message. The screens
are kept in the test's output directory for a person to look at."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_host_reload import RELOADED, STARTED, Session  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
from peer_support import BIN, WAIT_SECONDS, WIN32, HostDirectory, RunningHost  # noqa: E402

SCREENS = os.environ.get("WIZARD_SCREENS", os.path.join(BIN, "wizard_screens"))


class Terminal:
    """A tmux session of 80 x 24 running one command, on a tmux server of
    its own so that no other test's sessions get in the way."""

    def __init__(self, name, command, cwd):
        self.name = name
        self.tmux = ["tmux", "-L", name, "-f", "/dev/null"]
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)
        subprocess.run(self.tmux + ["new-session", "-d", "-s", name, "-x", "80", "-y", "24",
                                    "-c", cwd, command + "; echo EXIT=$?; sleep 600"], check=True)

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-t", self.name], check=True,
                              capture_output=True, text=True).stdout

    def wait_for(self, text, save=None):
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            screen = self.screen()
            if text in screen:
                if save:
                    os.makedirs(SCREENS, exist_ok=True)
                    with open(os.path.join(SCREENS, save + ".txt"), "w") as out:
                        out.write(screen)
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("no %r on the screen:\n%s" % (text, screen))
            time.sleep(0.1)

    def keys(self, *keys):
        for key in keys:
            subprocess.run(self.tmux + ["send-keys", "-t", self.name, key], check=True)
            time.sleep(0.05)

    def type(self, text):
        subprocess.run(self.tmux + ["send-keys", "-t", self.name, "-l", text], check=True)
        time.sleep(0.05)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)


def subject_and_verify(port, ca_file):
    done = subprocess.run(["openssl", "s_client", "-verify_return_error", "-CAfile", ca_file,
                           "-connect", "127.0.0.1:%d" % port], input="QUIT\r\n",
                          capture_output=True, text=True, timeout=WAIT_SECONDS)
    handshake = handshake_lines(done.stdout)
    subject = [line for line in handshake if line.startswith("subject=")]
    verify = [line.strip() for line in handshake if line.strip().startswith("Verify return code")]
    return done.returncode, subject, verify


def handshake_lines(output):
    """s_client's output without the block it prints for each TLS 1.3
    session ticket (each with a verify line of its own): how many tickets
    arrive before the connection ends depends on timing."""
    lines, in_ticket = [], False
    for line in output.splitlines():
        if line.startswith("Post-Handshake New Session Ticket arrived"):
            in_ticket = True
        elif in_ticket and line == "---":
            in_ticket = False
        elif not in_ticket:
            lines.append(line)
    return lines


@unittest.skipIf(WIN32, "the terminal run is the POSIX one; Win32 runs under Xvfb")
class NewcomersWay(unittest.TestCase):
    def setUp(self):
        self.dir = HostDirectory(with_store=False)
        for name in ("certsetup", "libhostbase.so", "libhostctl.so", "SSL.HLP"):
            shutil.copy(os.path.join(BIN, name), self.dir.path)
        self.terminals = []
        self.host = None

    def tearDown(self):
        for terminal in self.terminals:
            terminal.close()
        if self.host:
            self.host.stop()
        self.dir.remove()

    def terminal(self, name, command):
        terminal = Terminal(name + str(os.getpid()), command, self.dir.path)
        self.terminals.append(terminal)
        return terminal

    def fill_page(self, term, host_name, password):
        term.type(host_name)
        term.keys("Tab")
        term.type("postmaster@example.test")
        term.keys("Tab")
        term.type("Example Mail Ltd")
        term.keys("Tab")
        term.type("Postmasters")
        term.keys("Tab")
        term.type("Leeds")
        term.keys("Tab")
        term.type("West Yorkshire")
        term.keys("Tab")
        term.type("GB")
        term.keys("Tab")
        term.type(password)
        term.keys("Tab")
        term.type(password)

    def test_from_an_empty_store_to_a_replaced_certificate(self):
        term = self.terminal("certsetup", "SAMPLE_HOST_DIR=%s ./certsetup" % self.dir.path)
        term.wait_for("To activate SSL capabilities", save="1-activate")
        term.keys("Enter")
        term.wait_for("Host Name:", save="2-gen-cert")
        self.fill_page(term, "first.example.test", "first pass phrase")
        term.wait_for("Re-enter Password:", save="3-gen-cert-filled")
        term.keys("Enter")
        term.wait_for("SERVER.CSR", save="4-cert-done")
        term.keys("Enter")
        term.wait_for("EXIT=0")
        crt = os.path.join(self.dir.path, "SSL", "SERVER.CRT")
        self.assertTrue(os.path.exists(crt))

        self.host = RunningHost(self.dir)
        self.assertEqual(self.host.interface_line, STARTED)
        status, subject, verify = subject_and_verify(self.host.implicit_port, crt)
        self.assertEqual(verify, ["Verify return code: 0 (ok)"])
        self.assertEqual(subject, [
            "subject=C = GB, ST = West Yorkshire, L = Leeds, O = Example Mail Ltd, "
            "OU = Postmasters, CN = first.example.test, emailAddress = postmaster@example.test"])
        self.assertEqual(status, 0)

        # A connection from before the new certificate, in mid-message.
        old = Session(self.host.implicit_port)
        old.say(b"EHLO old.client", b"250 ")
        old.say(b"MAIL FROM:<a@example.test>", b"250 ")
        old.say(b"RCPT TO:<b@example.test>", b"250 ")
        old.say(b"DATA", b"354 ")
        old.tls.sendall(b"Subject: opened before the reload\r\n\r\nfirst half\r\n")

        configure = self.terminal(
            "configure", "%s configure --dir %s" % (os.path.join(BIN, "sample_host"),
                                                     self.dir.path))
        configure.wait_for("A server certificate is presently installed.", save="5-config")
        configure.keys("Tab", "Tab", "Enter")
        configure.wait_for("Are you sure that you want to continue?", save="6-new-cert")
        configure.keys("Tab", "Enter")
        configure.wait_for("To activate SSL capabilities", save="7-activate-again")
        configure.keys("Enter")
        configure.wait_for("Host Name:")
        configure.keys("End", *["BSpace"] * 30)
        configure.type("second.example.test")
        configure.wait_for("second.example.test", save="8-gen-cert-again")
        configure.keys("Enter")
        configure.wait_for("SERVER.CSR", save="9-cert-done-again")
        configure.keys("Enter")
        configure.wait_for("EXIT=0")

        reload = subprocess.run([os.path.join(BIN, "sample_host"), "reload", "--dir",
                                 self.dir.path], capture_output=True, text=True,
                                timeout=WAIT_SECONDS)
        self.assertEqual(reload.returncode, 0, reload.stderr)
        old.tls.sendall(b"second half\r\n.\r\n")
        old.expect(b"250 ")
        old.say(b"QUIT", b"221 ")
        old.close()
        while self.host.next_line() not in (RELOADED, None):
            pass
        status, subject, verify = subject_and_verify(self.host.implicit_port, crt)
        self.assertEqual(verify, ["Verify return code: 0 (ok)"])
        self.assertEqual(subject, [
            "subject=C = GB, ST = West Yorkshire, L = Leeds, O = Example Mail Ltd, "
            "OU = Postmasters, CN = second.example.test, emailAddress = postmaster@example.test"])
        self.dir.wait_message("opened before the reload")


if __name__ == "__main__":
    unittest.main()
