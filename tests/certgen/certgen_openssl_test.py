"""Generated stores checked by peers we did not write: the openssl command
line tool and Python's ssl module. certgen_tool runs natively or, for the
Win32 build, under Wine."""

import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest

BIN = os.environ.get("SECLAYER_BIN", "")
PLATFORM = os.environ.get("SECLAYER_PLATFORM", "posix")
OPENSSL = shutil.which("openssl") or "/usr/bin/openssl"

DEFAULTS = ["DE", "Bavaria", "Munich", "Example Mail", "IT", "mail.example.com",
            "postmaster@example.com", "secret"]


MODULE_FILE = "seclayer.dll" if PLATFORM == "win32" else "libseclayer.so"


def tool(module_dir):
    """The tool's command line up to its module directory argument."""
    if PLATFORM == "win32":
        return ["wine", os.path.join(BIN, "certgen_tool.exe")], \
            "Z:" + module_dir.replace("/", "\\") + "\\"
    return [os.path.join(BIN, "certgen_tool")], module_dir + "/"


def generate(module_dir, fields):
    program, directory = tool(module_dir)
    return subprocess.run(program + [directory] + fields, capture_output=True, text=True,
                          timeout=240)


class Served:
    """The store served by a module copy loaded over it, for one connection."""

    def __init__(self, module_dir, host_name, password):
        shutil.copy(os.path.join(BIN, MODULE_FILE), module_dir)
        program, directory = tool(module_dir)
        self.process = subprocess.Popen(program + ["--serve", directory, host_name, password],
                                        stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def finish(self):
        try:
            return self.process.wait(timeout=60)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.process.stdout.close()


def openssl(*arguments):
    return subprocess.run([OPENSSL, *arguments], capture_output=True, text=True, timeout=60)


class GeneratedStore(unittest.TestCase):
    fields = DEFAULTS

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="certgen-script-")
        cls.module_dir = cls.temp.name
        cls.run_result = generate(cls.module_dir, cls.fields)
        cls.ssl = os.path.join(cls.module_dir, "SSL")

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def path(self, name):
        return os.path.join(self.ssl, name)

    def serial(self):
        """SERVER.CRT's serial number in upper-case hexadecimal, as Python's
        getpeercert() gives it."""
        result = openssl("x509", "-in", self.path("SERVER.CRT"), "-noout", "-serial")
        return result.stdout.strip().split("=", 1)[1]

    def setUp(self):
        self.assertEqual(self.run_result.returncode, 0,
                         self.run_result.stdout + self.run_result.stderr)


class DefaultStore(GeneratedStore):
    def test_request_verifies(self):
        result = openssl("req", "-in", self.path("SERVER.CSR"), "-verify", "-noout")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("verify OK", result.stdout + result.stderr)

    def test_certificate_text(self):
        result = openssl("x509", "-in", self.path("SERVER.CRT"), "-text", "-noout")
        self.assertEqual(result.returncode, 0, result.stderr)
        text = result.stdout
        self.assertIn("Version: 3 (0x2)", text)
        self.assertNotIn("Serial Number: 0 (0x0)", text)
        self.assertIn("Signature Algorithm: sha256WithRSAEncryption", text)
        self.assertIn("Public-Key: (2048 bit)", text)
        self.assertIn("Exponent: 65537 (0x10001)", text)
        self.assertIn("X509v3 Subject Alternative Name: \n                DNS:mail.example.com\n",
                      text)
        subject = openssl("x509", "-in", self.path("SERVER.CRT"), "-noout", "-subject",
                          "-issuer", "-nameopt", "RFC2253")
        lines = subject.stdout.splitlines()
        self.assertEqual(lines[0].split("=", 1)[1], lines[1].split("=", 1)[1])
        self.assertIn("CN=mail.example.com", lines[0])

    def test_certificate_is_its_own_trust_anchor(self):
        result = openssl("verify", "-CAfile", self.path("SERVER.CRT"), self.path("SERVER.CRT"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_key_opens_with_the_password_only(self):
        good = openssl("rsa", "-in", self.path("SERVER.KEY"), "-passin", "pass:secret",
                       "-check", "-noout")
        self.assertEqual(good.returncode, 0, good.stderr)
        self.assertIn("RSA key ok", good.stdout)
        bad = openssl("rsa", "-in", self.path("SERVER.KEY"), "-passin", "pass:wrong", "-noout")
        self.assertNotEqual(bad.returncode, 0)

    def test_request_carries_the_challenge_password(self):
        result = openssl("req", "-in", self.path("SERVER.CSR"), "-noout", "-text")
        self.assertIn("challengePassword", result.stdout)

    def test_python_tls_handshake_with_the_store(self):
        server_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server_context.load_cert_chain(self.path("SERVER.CRT"), self.path("SERVER.KEY"),
                                       password="secret")
        client_context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        client_context.check_hostname = False
        client_context.load_verify_locations(cafile=self.path("SERVER.CRT"))
        listener = socket.create_server(("127.0.0.1", 0))
        listener.settimeout(30)
        errors = []

        def serve():
            try:
                connection, _ = listener.accept()
                connection.settimeout(30)
                with server_context.wrap_socket(connection, server_side=True) as tls:
                    tls.sendall(b"hello")
            except Exception as error:  # reported by the client side's assertions
                errors.append(error)

        thread = threading.Thread(target=serve)
        thread.start()
        try:
            with socket.create_connection(listener.getsockname(), timeout=30) as raw:
                with client_context.wrap_socket(raw) as tls:
                    self.assertEqual(tls.recv(5), b"hello")
                    self.assertEqual(tls.getpeercert()["serialNumber"], self.serial())
        finally:
            thread.join(30)
            listener.close()
        self.assertEqual(errors, [])


class ServedByTheModule(GeneratedStore):
    """A fresh module copy loaded over the generated store, against clients
    that verify its certificate with SERVER.CRT as their only anchor."""

    def test_python_client_verifies_the_served_certificate(self):
        served = Served(self.module_dir, "mail.example.com", "secret")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.load_verify_locations(cafile=self.path("SERVER.CRT"))
        try:
            with socket.create_connection(("127.0.0.1", served.port), timeout=30) as raw:
                with context.wrap_socket(raw) as tls:
                    self.assertEqual(tls.recv(64), b"220 ready\r\n")
                    self.assertEqual(tls.getpeercert()["serialNumber"], self.serial())
        finally:
            status = served.finish()
        self.assertEqual(status, 0)

    def test_openssl_s_client_verifies_the_served_certificate(self):
        served = Served(self.module_dir, "mail.example.com", "secret")
        try:
            result = subprocess.run(
                [OPENSSL, "s_client", "-connect", "127.0.0.1:%d" % served.port,
                 "-CAfile", self.path("SERVER.CRT"), "-verify_return_error",
                 "-verify_hostname", "mail.example.com", "-quiet",
                 # SSLfree closes quietly, without close_notify, by design.
                 "-ignore_unexpected_eof"],
                input="", capture_output=True, text=True, timeout=60)
        finally:
            status = served.finish()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("220 ready", result.stdout)
        self.assertEqual(status, 0)


class TwoGenerations(unittest.TestCase):
    """NSS, as mail clients built on it keep the certificates a user has
    accepted: each generation's certificate goes into one database beside
    the last one's, which it refuses when issuer and serial repeat."""

    def test_nss_database_takes_the_certificates_of_two_generations(self):
        with tempfile.TemporaryDirectory(prefix="certgen-nss-") as work:
            module_dir = os.path.join(work, "module")
            database = "sql:" + os.path.join(work, "nss")
            os.makedirs(module_dir)
            os.makedirs(os.path.join(work, "nss"))
            made = subprocess.run(["certutil", "-N", "-d", database, "--empty-password"],
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(made.returncode, 0, made.stderr)
            for nickname in ("first", "second"):
                result = generate(module_dir, DEFAULTS)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                added = subprocess.run(
                    ["certutil", "-A", "-d", database, "-n", nickname, "-t", "P,,", "-a",
                     "-i", os.path.join(module_dir, "SSL", "SERVER.CRT")],
                    capture_output=True, text=True, timeout=60)
                self.assertEqual(added.returncode, 0, nickname + ": " + added.stdout + added.stderr)
            listed = subprocess.run(["certutil", "-L", "-d", database], capture_output=True,
                                    text=True, timeout=60)
            nicknames = [line.split()[0] for line in listed.stdout.splitlines()[4:] if line]
            self.assertEqual(sorted(nicknames), ["first", "second"])


class EmptyPasswordStore(GeneratedStore):
    fields = DEFAULTS[:7] + [""]

    def test_key_is_encrypted_under_the_empty_pass_phrase(self):
        with open(self.path("SERVER.KEY")) as key:
            text = key.read()
        self.assertIn("Proc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,", text)
        result = openssl("rsa", "-in", self.path("SERVER.KEY"), "-passin", "pass:",
                         "-check", "-noout")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_request_has_no_attribute(self):
        result = openssl("req", "-in", self.path("SERVER.CSR"), "-noout", "-text")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("challengePassword", result.stdout)
        verify = openssl("req", "-in", self.path("SERVER.CSR"), "-verify", "-noout")
        self.assertEqual(verify.returncode, 0, verify.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
