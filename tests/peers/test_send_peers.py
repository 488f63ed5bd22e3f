"""The client side: `sample_host send` delivers through the module's
SSLconnect to servers we did not write (openssl s_server, gnutls-serv, a
small SMTP server on Python's ssl) and to another sample host."""
import os
import re
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest

from peer_support import (CIPHER_LINE, CIPHER_PREFIX, PASS_PHRASE, WAIT_SECONDS, HostDirectory, LineReader,
                          RunningHost, free_port, native_path, run, send_action,
                          wait_until)

SUBJECT_FILE_TEXT = "Subject: %s\n\nFirst line\n.Leading dot\n.\nLast line\n"


def start_gnutls_serv(args):
    """gnutls-serv listening, and its port. It takes no port 0:
    a free one is taken and given, and another test may take it in between,
    so a port it cannot bind is given up for the next one."""
    for _ in range(10):
        port = free_port()
        server = subprocess.Popen(["gnutls-serv", "-p", str(port)] + args,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = LineReader(server.stdout).until(r"listening on IPv4 .* port %d\.\.\." % port)
        if line.string.endswith("...done"):
            return server, port
        server.kill()
        server.communicate()
    raise AssertionError("gnutls-serv found no free port")


class PythonSmtpServer(threading.Thread):
    """One SMTP conversation with STARTTLS, on Python's ssl."""

    def __init__(self, certfile, keyfile):
        super().__init__(daemon=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certfile, keyfile, password=PASS_PHRASE)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.commands = []
        self.message = None
        self.cipher = None
        self.start()

    def run(self):
        connection, _ = self.listener.accept()
        connection.settimeout(WAIT_SECONDS)
        stream = connection.makefile("rb")
        connection.sendall(b"220 python ready\r\n")
        while True:
            line = stream.readline().decode().rstrip("\r\n")
            if not line:
                break
            self.commands.append(line)
            verb = line.split(" ")[0].upper()
            if verb == "EHLO":
                offer = b"" if self.cipher else b"250-STARTTLS\r\n"
                connection.sendall(b"250-python\r\n" + offer + b"250 8BITMIME\r\n")
            elif verb == "STARTTLS":
                connection.sendall(b"220 go ahead\r\n")
                connection = self.context.wrap_socket(connection, server_side=True)
                stream = connection.makefile("rb")
                self.cipher = connection.cipher()
            elif verb == "DATA":
                connection.sendall(b"354 go\r\n")
                lines = []
                while True:
                    data = stream.readline().decode().rstrip("\r\n")
                    if data == ".":
                        break
                    lines.append(data[1:] if data.startswith(".") else data)
                self.message = "\n".join(lines) + "\n"
                connection.sendall(b"250 stored\r\n")
            elif verb == "QUIT":
                connection.sendall(b"221 bye\r\n")
                break
            else:
                connection.sendall(b"250 ok\r\n")
        connection.close()
        self.listener.close()


class Sending(unittest.TestCase):
    def setUp(self):
        self.sender = HostDirectory()
        self.store = os.path.join(self.sender.path, "SSL")
        self.message_file = os.path.join(self.sender.path, "message.txt")

    def tearDown(self):
        self.sender.remove()

    def write_message(self, subject):
        with open(self.message_file, "w") as out:
            out.write(SUBJECT_FILE_TEXT % subject)
        return ["--file", native_path(self.message_file)]

    def send(self, port, extra=()):
        process = send_action(self.sender, port, "alice@example.test", ["bob@example.test"],
                              extra=extra)
        try:
            out, err = process.communicate(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            # Where it hung is in what it wrote and logged so far.
            process.kill()
            out, err = process.communicate()
            self.fail("the send did not end in %d s\nstdout: %s\nstderr: %s\nlog: %s\ndebug: %s"
                      % (WAIT_SECONDS, out, err, self.sender.log_lines(),
                         self.sender.debug_lines()))
        return process.returncode, out, err

    def cipher_lines(self, directory):
        return [line for line in directory.log_lines() if line.startswith(CIPHER_PREFIX)]

    def test_to_another_sample_host(self):
        receiver = HostDirectory()
        host = RunningHost(receiver)
        try:
            for implicit in (False, True):
                with self.subTest(implicit=implicit):
                    subject = "host to host implicit=%s" % implicit
                    extra = self.write_message(subject) + (["--implicit-tls"] if implicit else [])
                    status, out, err = self.send(host.implicit_port if implicit else host.plain_port,
                                                 extra)
                    self.assertEqual(status, 0, err)
                    message = receiver.wait_message(subject)
                    self.assertEqual(message.get_payload(), "First line\n.Leading dot\n.\nLast line\n")
                    self.assertRegex(message["Received"], r"^from localhost by .* with ESMTPS; ")
            line = CIPHER_LINE % ("TLSv1.3", "TLS_AES_256_GCM_SHA384")
            self.assertEqual(self.cipher_lines(self.sender), [line, line])
            self.assertEqual(self.cipher_lines(receiver), [line, line])
        finally:
            host.stop()
            receiver.remove()

    def test_to_python_smtp_server_with_starttls(self):
        server = PythonSmtpServer(os.path.join(self.store, "SERVER.CRT"),
                                  os.path.join(self.store, "SERVER.KEY"))
        status, out, err = self.send(server.port, self.write_message("to python"))
        server.join(WAIT_SECONDS)
        self.assertEqual(status, 0, err)
        self.assertEqual(server.commands, ["EHLO localhost", "STARTTLS", "EHLO localhost",
                                           "MAIL FROM:<alice@example.test>",
                                           "RCPT TO:<bob@example.test>", "DATA", "QUIT"])
        self.assertEqual(server.message,
                         "Subject: to python\n\nFirst line\n.Leading dot\n.\nLast line\n")
        self.assertEqual(self.cipher_lines(self.sender),
                         [CIPHER_LINE % (server.cipher[1], server.cipher[0])])

    def test_to_openssl_s_server(self):
        cases = [("tls13", ["-tls1_3"], "TLSv1.3", "TLS_AES_256_GCM_SHA384"),
                 ("tls12", ["-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"], "TLSv1.2",
                  "ECDHE-RSA-AES128-GCM-SHA256")]
        for name, options, version, cipher in cases:
            with self.subTest(name):
                self.sender.remove()
                self.setUp()
                self.converse_with_s_server(name, options)
                self.assertEqual(self.cipher_lines(self.sender), [CIPHER_LINE % (version, cipher)])

    def converse_with_s_server(self, name, options):
        # s_server speaks TLS at once and passes the plain text through its
        # standard streams: the test plays the SMTP server behind it.
        server = subprocess.Popen(
            ["openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-crlf",
             "-cert", os.path.join(self.store, "SERVER.CRT"),
             "-key", os.path.join(self.store, "SERVER.KEY"), "-pass", "pass:" + PASS_PHRASE]
            + options, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, bufsize=1)
        sender = None
        try:
            lines = LineReader(server.stdout)
            port = int(lines.until(r"^ACCEPT 127\.0\.0\.1:(\d+)").group(1))
            # Read only once a client is there, then sent at once.
            server.stdin.write("220 s_server here\n")
            sender = send_action(self.sender, port, "alice@example.test", ["bob@example.test"],
                                 extra=self.write_message("to s_server " + name) + ["--implicit-tls"])
            # s_server's session report comes first, then the client's text.
            received = [lines.until(r"^EHLO ").string]
            server.stdin.write("250-s_server\n250 8BITMIME\n")
            in_data = False
            while received[-1] != "QUIT" and len(received) < 100:
                line = lines.next()
                received.append(line)
                if in_data:
                    if line == ".":
                        in_data = False
                        server.stdin.write("250 stored\n")
                elif line == "DATA":
                    in_data = True
                    server.stdin.write("354 go\n")
                elif line == "QUIT":
                    server.stdin.write("221 bye\n")
                else:
                    server.stdin.write("250 ok\n")
            out, err = sender.communicate(timeout=WAIT_SECONDS)
            self.assertEqual(sender.returncode, 0, err)
            self.assertEqual(received, [
                "EHLO localhost", "MAIL FROM:<alice@example.test>", "RCPT TO:<bob@example.test>",
                "DATA", "Subject: to s_server " + name, "", "First line", "..Leading dot", "..",
                "Last line", ".", "QUIT"])
        finally:
            if sender and sender.poll() is None:
                sender.kill()
                sender.communicate()
            server.kill()
            server.communicate()

    def test_handshake_with_gnutls_serv(self):
        plain_key = os.path.join(self.sender.path, "plain.key")
        run(["openssl", "rsa", "-in", os.path.join(self.store, "SERVER.KEY"),
             "-passin", "pass:" + PASS_PHRASE, "-out", plain_key])
        cases = [("tls13", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+CHACHA20-POLY1305",
                  "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256"),
                 ("tls12", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+AES-128-GCM",
                  "TLSv1.2", "ECDHE-RSA-AES128-GCM-SHA256")]
        for name, priority, version, cipher in cases:
            with self.subTest(name):
                mark = len(self.sender.log_lines())
                server, port = start_gnutls_serv(
                    ["--echo", "--priority", priority,
                     "--x509certfile", os.path.join(self.store, "SERVER.CRT"),
                     "--x509keyfile", plain_key])
                sender = None
                try:
                    sender = send_action(self.sender, port, "a@example.test", ["b@example.test"],
                                         extra=["--implicit-tls"])
                    line = CIPHER_LINE % (version, cipher)
                    wait_until(lambda: line in self.sender.log_lines()[mark:], "the cipher line")
                finally:
                    server.kill()
                    server.communicate()
                # An echo server sends no greeting: the delivery ends there.
                out, err = sender.communicate(timeout=WAIT_SECONDS)
                self.assertEqual(sender.returncode, 1)
                self.assertIn("connection closed while waiting for a reply", err)

    def test_tls_to_a_plain_text_server_fails_and_logs(self):
        listener = socket.create_server(("127.0.0.1", 0))

        def greet_in_plain_text():
            connection, _ = listener.accept()
            connection.sendall(b"220 plain text only\r\n")
            connection.recv(4096)
            connection.close()

        thread = threading.Thread(target=greet_in_plain_text, daemon=True)
        thread.start()
        status, out, err = self.send(listener.getsockname()[1], ["--implicit-tls"])
        thread.join(WAIT_SECONDS)
        listener.close()
        self.assertEqual(status, 1)
        self.assertIn("TLS handshake failed", err)
        self.assertEqual(self.sender.log_lines(), ["Error A00010B making SSL connection"])

    def test_server_without_starttls_gets_nothing(self):
        listener = socket.create_server(("127.0.0.1", 0))
        heard = []

        def plain_server():
            connection, _ = listener.accept()
            stream = connection.makefile("rb")
            connection.sendall(b"220 old server\r\n")
            heard.append(stream.readline())
            connection.sendall(b"250-old\r\n250 8BITMIME\r\n")
            heard.append(stream.readline())
            connection.close()

        thread = threading.Thread(target=plain_server, daemon=True)
        thread.start()
        status, out, err = self.send(listener.getsockname()[1])
        thread.join(WAIT_SECONDS)
        listener.close()
        self.assertEqual(status, 1)
        self.assertIn("server offers no STARTTLS", err)
        # The message never went out in plain text.
        self.assertEqual(heard, [b"EHLO localhost\r\n", b"QUIT\r\n"])


if __name__ == "__main__":
    unittest.main()
