"""Today's verifying clients against the sample host serving a store that
the module's own generation made (as the wizard makes it), each trusting
only that store's SERVER.CRT and checking the host name, over implicit TLS
and STARTTLS: Go's crypto/tls (a small client built here from source),
Python's ssl with strict X.509 checks, openssl s_client -x509_strict and
gnutls-cli. Also the server's own suite order for TLS 1.2, and the host's
name in the Received line. In the Win32 build the generation and the host
run under Wine."""
import os
import socket
import ssl
import subprocess
import tempfile
import unittest

from peer_support import (BIN, CIPHER_LINE, HOST_NAME, INTERFACE_STARTED, PASS_PHRASE, WAIT_SECONDS,
                          WIN32, HostDirectory, LineReader, RunningHost, native_path, scramble,
                          smtp_client)

GO_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "go_client")
# The build tree's own folder for the Go client, its build cache and
# module cache: nothing is fetched and nothing outside the tree is written.
GO_BUILD = os.path.join(os.path.dirname(BIN), "go-client")
FIELDS = ["DE", "Bavaria", "Munich", "Example Mail", "IT", HOST_NAME, "postmaster@example.test",
          PASS_PHRASE]


def generate_store(directory):
    """SSL/ as the wizard leaves it: the three files from one generation by
    the module's code, and the profile values that unlock the key."""
    tool = os.path.join(BIN, "certgen_tool" + (".exe" if WIN32 else ""))
    command = (["wine", tool] if WIN32 else [tool]) + [
        native_path(directory) + ("\\" if WIN32 else "/")] + FIELDS
    done = subprocess.run(command, capture_output=True, text=True, timeout=240)
    if done.returncode != 0:
        raise AssertionError("generation failed: " + done.stdout + done.stderr)
    with open(os.path.join(directory, "SSL", "SSL.INI"), "w", newline="") as profile:
        profile.write("[SSL]\r\nHostName=%s\r\nProfileData=%s\r\n"
                      % (HOST_NAME, scramble(HOST_NAME, PASS_PHRASE)))


def go_client():
    """The Go client, built from its source with Debian's golang-go."""
    program = os.path.join(GO_BUILD, "goclient")
    env = dict(os.environ, GOFLAGS="-mod=mod", GOPROXY="off", GO111MODULE="on",
               GOCACHE=os.path.join(GO_BUILD, "cache"), GOPATH=os.path.join(GO_BUILD, "gopath"))
    done = subprocess.run(["go", "build", "-o", program, "."], cwd=GO_SOURCE, env=env,
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise AssertionError("go build failed: " + done.stderr)
    return program


def read_reply(stream):
    """One SMTP reply, all its lines; the last has a blank after the code."""
    lines = []
    while True:
        line = stream.readline()
        if not line:
            raise AssertionError("connection closed after %r" % lines)
        lines.append(line.decode("latin-1").rstrip("\r\n"))
        if line[3:4] != b"-":
            return lines


class GeneratedStoreClients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = HostDirectory(with_store=False)
        generate_store(cls.dir.path)
        cls.crt = os.path.join(cls.dir.path, "SSL", "SERVER.CRT")
        cls.host = RunningHost(cls.dir, extra=["--name", HOST_NAME])
        cls.go = go_client()
        cls.work = tempfile.TemporaryDirectory(prefix="nss-")
        database = "sql:" + os.path.join(cls.work.name, "nss")
        os.makedirs(os.path.join(cls.work.name, "nss"))
        for command in (["certutil", "-N", "-d", database, "--empty-password"],
                        ["certutil", "-A", "-d", database, "-n", "sample host", "-t", "C,,", "-a",
                         "-i", cls.crt]):
            subprocess.run(command, check=True, capture_output=True, timeout=WAIT_SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.dir.remove()
        cls.work.cleanup()

    def setUp(self):
        self.assertEqual(self.host.interface_line, INTERFACE_STARTED)

    def port(self, implicit):
        return self.host.implicit_port if implicit else self.host.plain_port

    # Each client: (accepted, what it said).

    def go_session(self, implicit):
        done = subprocess.run([self.go, "implicit" if implicit else "starttls",
                               "127.0.0.1:%d" % self.port(implicit), HOST_NAME, self.crt],
                              capture_output=True, text=True, timeout=WAIT_SECONDS)
        return done.returncode == 0 and done.stdout.startswith("ok "), done.stdout + done.stderr

    def python_session(self, implicit):
        # Strict as Python's default context is from 3.13 on.
        context = ssl.create_default_context(cafile=self.crt)
        context.verify_flags |= ssl.VERIFY_X509_STRICT
        try:
            with socket.create_connection(("127.0.0.1", self.port(implicit)),
                                          timeout=WAIT_SECONDS) as raw:
                if not implicit:
                    with raw.makefile("rb") as plain:
                        read_reply(plain)
                        raw.sendall(b"EHLO client.example.test\r\n")
                        read_reply(plain)
                        raw.sendall(b"STARTTLS\r\n")
                        self.assertTrue(read_reply(plain)[-1].startswith("220 "))
                with context.wrap_socket(raw, server_hostname=HOST_NAME) as tls, \
                        tls.makefile("rb") as replies:
                    if implicit:
                        read_reply(replies)
                    tls.sendall(b"QUIT\r\n")
                    last = read_reply(replies)[-1]
                    return last.startswith("221 "), last
        except ssl.SSLError as error:
            return False, str(error)

    def s_client_session(self, implicit):
        command = ["openssl", "s_client", "-connect", "127.0.0.1:%d" % self.port(implicit),
                   "-CAfile", self.crt, "-x509_strict", "-verify_return_error",
                   "-verify_hostname", HOST_NAME, "-servername", HOST_NAME, "-crlf", "-ign_eof",
                   # The module closes quietly, without close_notify.
                   "-ignore_unexpected_eof"]
        if not implicit:
            command += ["-starttls", "smtp"]
        done = subprocess.run(command, input="QUIT\n", capture_output=True, text=True,
                              timeout=WAIT_SECONDS)
        accepted = (done.returncode == 0 and "Verify return code: 0 (ok)" in done.stdout
                    and "\n221 " in done.stdout)
        return accepted, done.stdout[-600:] + done.stderr

    def gnutls_session(self, implicit):
        command = ["gnutls-cli", "--x509cafile", self.crt, "--verify-hostname", HOST_NAME,
                   "-p", str(self.port(implicit)), "127.0.0.1"]
        if not implicit:
            command += ["--starttls-proto", "smtp"]
        client = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        out = []
        try:
            # It ends at once at the end of its input: QUIT, and the input
            # stays open until the answer or the end of its output.
            client.stdin.write(b"QUIT\r\n")
            client.stdin.flush()
        except BrokenPipeError:
            pass  # it has given up already; its output says why
        try:
            for line in iter(client.stdout.readline, b""):
                out.append(line.decode("latin-1"))
                if line.startswith(b"221 "):
                    break
        finally:
            rest, _ = client.communicate(timeout=WAIT_SECONDS)
        text = "".join(out) + rest.decode("latin-1")
        accepted = "Status: The certificate is trusted." in text and "\n221 " in text
        return accepted, text[-800:]

    def nss_session(self, implicit):
        # NSS's test client with SERVER.CRT imported as a trusted authority,
        # as a user of a mail client built on NSS imports it. Implicit TLS
        # only: it has no STARTTLS of its own.
        database = "sql:" + os.path.join(self.work.name, "nss")
        client = subprocess.Popen(["tstclnt", "-h", "127.0.0.1", "-p", str(self.port(True)),
                                   "-d", database, "-a", HOST_NAME],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, encoding="latin-1")
        lines = []
        try:
            client.stdin.write("QUIT\r\n")
            client.stdin.flush()
            # It stays after the server has closed: ended once it has the
            # answer, or has given up (its output then says why).
            reader = LineReader(client.stdout)
            while not lines or not lines[-1].startswith("221 "):
                lines.append(reader.next())
            return True, "\n".join(lines)
        except (AssertionError, BrokenPipeError) as error:
            return False, "\n".join(lines) + "\n" + str(error)
        finally:
            client.kill()
            client.wait()
            client.stdin.close()
            client.stdout.close()

    def test_verifying_clients_accept_the_generated_certificate(self):
        both = (True, False)
        clients = [("go", self.go_session, both), ("python strict", self.python_session, both),
                   ("s_client x509_strict", self.s_client_session, both),
                   ("gnutls-cli", self.gnutls_session, both),
                   ("nss tstclnt", self.nss_session, (True,))]
        for name, session, modes in clients:
            for implicit in modes:
                with self.subTest(client=name, implicit=implicit):
                    accepted, said = session(implicit)
                    self.assertTrue(accepted, said)

    def test_tls12_suite_is_the_servers_choice(self):
        # The client prefers static RSA; the server's order puts ECDHE first.
        done = subprocess.run(
            ["openssl", "s_client", "-connect", "127.0.0.1:%d" % self.host.implicit_port,
             "-tls1_2", "-cipher", "AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256", "-crlf",
             "-ign_eof", "-ignore_unexpected_eof"],
            input="QUIT\n", capture_output=True, text=True, timeout=WAIT_SECONDS)
        self.assertIn("\n221 ", done.stdout)
        self.assertRegex(done.stdout, r"New, TLSv1.2, Cipher is ECDHE-RSA-AES128-GCM-SHA256\n")
        line = CIPHER_LINE % ("TLSv1.2", "ECDHE-RSA-AES128-GCM-SHA256")
        self.dir.wait_log_line(line)

    def test_received_line_names_the_host_by_its_name(self):
        with smtp_client(self.host.plain_port) as client:
            client.sendmail("alice@example.test", ["bob@example.test"],
                            "Subject: received line\r\n\r\nA line of text.\r\n")
        message = self.dir.wait_message("received line")
        self.assertRegex(message["Received"],
                         r"^from client\.example\.test by mail\.example\.test with ESMTP; "
                         r"[A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d \+0000$")


if __name__ == "__main__":
    unittest.main()
