"""A store with a certificate from an authority, as a public one delivers
it: the leaf for the store's key signed by an intermediate, which the root
signs, saved leaf first as SERVER.CA. Real verifying clients that trust
only the root (openssl s_client, Python's ssl with the host name checked,
gnutls-cli) reach the sample host over implicit TLS and STARTTLS. A
SERVER.CA made for another key is said in the log at load, and the
self-signed SERVER.CRT is served in its place."""
import os
import re
import shutil
import socket
import ssl
import subprocess
import tempfile
import unittest

from peer_support import (HOST_NAME, PASS_PHRASE, WAIT_SECONDS, WIN32, HostDirectory,
                          LineReader, RunningHost, native_path, run)

INTERFACE_STARTED = "Sample host:  SSL interface started"

EXTENSIONS = """[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:%s, IP:127.0.0.1
""" % HOST_NAME


class Authority:
    """A root and an intermediate made with the openssl command, in a
    folder of their own; sign() makes a leaf for a key through a request,
    as an authority answers the wizard's SERVER.CSR."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="authority-")
        self.root = self._file("root.pem")
        self.intermediate = self._file("intermediate.pem")
        self.extensions = self._file("extensions.cnf")
        with open(self.extensions, "w") as out:
            out.write(EXTENSIONS)
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days",
             "3650", "-keyout", self._file("root.key"), "-subj", "/CN=Test Root",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out", self.root])
        run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout",
             self._file("intermediate.key"), "-subj", "/CN=Test Intermediate", "-out",
             self._file("intermediate.csr")])
        run(["openssl", "x509", "-req", "-in", self._file("intermediate.csr"), "-CA", self.root,
             "-CAkey", self._file("root.key"), "-set_serial", "2", "-days", "3650", "-sha256",
             "-extfile", self.extensions, "-extensions", "intermediate",
             "-out", self.intermediate])

    def _file(self, name):
        return os.path.join(self.path, name)

    def sign(self, key, pass_phrase=PASS_PHRASE, name="leaf.pem"):
        request = self._file(name + ".csr")
        run(["openssl", "req", "-new", "-key", key, "-passin", "pass:" + pass_phrase,
             "-subj", "/CN=" + HOST_NAME, "-out", request])
        leaf = self._file(name)
        run(["openssl", "x509", "-req", "-in", request, "-CA", self.intermediate,
             "-CAkey", self._file("intermediate.key"), "-set_serial", "3", "-days", "365",
             "-sha256", "-extfile", self.extensions, "-extensions", "leaf", "-out", leaf])
        return leaf

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def store_file_as_module_names_it(directory, name):
    return native_path(directory.path) + ("\\SSL\\" if WIN32 else "/SSL/") + name


def s_client(port, ca_file, starttls, *extra):
    command = ["openssl", "s_client", "-verify_return_error", "-CAfile", ca_file, "-ign_eof",
               "-crlf", "-connect", "127.0.0.1:%d" % port] + list(extra)
    if starttls:
        command += ["-starttls", "smtp"]
    return subprocess.run(command, input="QUIT\n", capture_output=True, text=True,
                          timeout=WAIT_SECONDS)


def read(path):
    with open(path) as text:
        return text.read()


def smtp_exchange(tls, greeting):
    """The greeting when one is due, EHLO and QUIT over a TLS socket; the
    answer to QUIT."""
    with tls.makefile("rb") as reader:
        if greeting:
            assert reader.readline().startswith(b"220 ")
        tls.sendall(b"EHLO client.example.test\r\n")
        while not reader.readline().startswith(b"250 "):
            pass
        tls.sendall(b"QUIT\r\n")
        return reader.readline().decode("ascii").rstrip()


def plain_starttls(port):
    """A plain connection that has asked for STARTTLS and got 220."""
    plain = socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
    with plain.makefile("rb") as reader:
        assert reader.readline().startswith(b"220 ")
        plain.sendall(b"EHLO client.example.test\r\n")
        while not reader.readline().startswith(b"250 "):
            pass
        plain.sendall(b"STARTTLS\r\n")
        assert reader.readline().startswith(b"220 ")
    return plain


class VerifyingClientsTrustingOnlyTheRoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.authority = Authority()
        cls.dir = HostDirectory()
        store = os.path.join(cls.dir.path, "SSL")
        leaf = cls.authority.sign(os.path.join(store, "SERVER.KEY"))
        with open(os.path.join(store, "SERVER.CA"), "w") as out:
            out.write(read(leaf) + read(cls.authority.intermediate))
        cls.host = RunningHost(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.dir.remove()
        cls.authority.remove()

    def ports(self):
        return (("implicit", self.host.implicit_port), ("starttls", self.host.plain_port))

    def test_start_up_logs_nothing_about_the_certificate(self):
        self.assertEqual([line for line in self.dir.log_lines() if "certificate" in line], [])

    def test_openssl_s_client_verifies_the_two_certificates_sent(self):
        for name, port in self.ports():
            with self.subTest(name):
                done = s_client(port, self.authority.root, name == "starttls",
                                "-verify_hostname", HOST_NAME)
                # The module closes without a close-notify, so s_client's
                # status reports an unexpected end; the handshake's result
                # and the answer to QUIT say what happened.
                self.assertIn("Verify return code: 0 (ok)", done.stdout, done.stderr)
                self.assertEqual(re.findall(r"^ *\d+ s:(.*)$", done.stdout, re.M),
                                 ["CN = " + HOST_NAME, "CN = Test Intermediate"])
                self.assertIn("221 ", done.stdout)

    def test_python_ssl_requires_the_certificate_and_checks_the_host_name(self):
        context = ssl.create_default_context(cafile=self.authority.root)
        self.assertEqual(context.verify_mode, ssl.CERT_REQUIRED)
        self.assertTrue(context.check_hostname)
        for name, port in self.ports():
            with self.subTest(name):
                if name == "implicit":
                    plain = socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
                else:
                    plain = plain_starttls(port)
                with context.wrap_socket(plain, server_hostname=HOST_NAME) as tls:
                    subject = dict(pair[0] for pair in tls.getpeercert()["subject"])
                    self.assertEqual(subject["commonName"], HOST_NAME)
                    self.assertTrue(smtp_exchange(tls, name == "implicit").startswith("221 "))

    def test_gnutls_cli_trusts_the_chain(self):
        for name, port in self.ports():
            with self.subTest(name):
                command = ["gnutls-cli", "--x509cafile", self.authority.root,
                           "--verify-hostname", HOST_NAME, "-p", str(port), "127.0.0.1"]
                if name == "starttls":
                    command += ["--starttls-proto", "smtp"]
                client = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, text=True)
                lines = LineReader(client.stdout).lines
                seen = []
                line = ""
                try:
                    # It ends at once at the end of its input: that stays
                    # open until the server has answered QUIT.
                    client.stdin.write("QUIT\r\n")
                    client.stdin.flush()
                    while not seen or not seen[-1].startswith("221 "):
                        line = lines.get(timeout=WAIT_SECONDS)
                        if line is None:
                            break
                        seen.append(line)
                finally:
                    client.stdin.close()
                    client.wait(timeout=WAIT_SECONDS)
                    while line is not None:
                        line = lines.get(timeout=WAIT_SECONDS)
                    client.stdout.close()
                self.assertIn("- Status: The certificate is trusted. ", seen, "\n".join(seen))
                self.assertTrue(seen[-1].startswith("221 "), "\n".join(seen))



class CertificateForAnotherKey(unittest.TestCase):
    """SERVER.CA signed by the authority for a key that is not the store's,
    as one left behind after a new generation."""

    @classmethod
    def setUpClass(cls):
        cls.authority = Authority()
        cls.dir = HostDirectory()
        other_key = os.path.join(cls.authority.path, "other.key")
        run(["openssl", "genrsa", "-traditional", "-des3", "-passout", "pass:" + PASS_PHRASE,
             "-out", other_key, "2048"])
        leaf = cls.authority.sign(other_key, name="other.pem")
        with open(os.path.join(cls.dir.path, "SSL", "SERVER.CA"), "w") as out:
            out.write(read(leaf) + read(cls.authority.intermediate))
        cls.host = RunningHost(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.dir.remove()
        cls.authority.remove()

    def test_the_load_says_so_and_the_self_signed_certificate_serves(self):
        self.assertEqual(self.host.interface_line, INTERFACE_STARTED)
        self.assertIn("Error loading certificate %s, it does not match the private key"
                      % store_file_as_module_names_it(self.dir, "SERVER.CA"),
                      self.dir.log_lines())
        crt = os.path.join(self.dir.path, "SSL", "SERVER.CRT")
        for name, port in (("implicit", self.host.implicit_port),
                           ("starttls", self.host.plain_port)):
            with self.subTest(name):
                done = s_client(port, crt, name == "starttls")
                self.assertIn("Verify return code: 0 (ok)", done.stdout, done.stderr)
                self.assertIn("issuer=CN = " + HOST_NAME, done.stdout)
                self.assertIn("221 ", done.stdout)
        self.assertTrue(os.path.exists(os.path.join(self.dir.path, "SSL", "SERVER.CA")))


if __name__ == "__main__":
    unittest.main()
