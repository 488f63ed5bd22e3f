"""The sample host and the module under clients that misbehave: closing
right after the handshake, garbage instead of a ClientHello, commands
smuggled in with STARTTLS, many clients at once. The host must log the
failure and go on serving."""
import os
import socket
import ssl
import threading
import unittest

from peer_support import (ACCEPT_DEBUG_LINES, ACCEPT_FAILED, CIPHER_PREFIX, CLOSED_BY_CLIENT,
                          WAIT_SECONDS, SharedHost, smtp_client, unverified_context, wait_until)


def handshake_then_close(port):
    """A TLS 1.3 handshake whose last message, the client's Finished, goes
    out in one segment with the end of the client's stream, so that the end
    is surely there when SSLaccept looks. Returns the half-closed socket."""
    raw = socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = unverified_context(ssl.TLSVersion.TLSv1_3).wrap_bio(incoming, outgoing)
    for _ in range(100):
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            raw.sendall(outgoing.read())
            data = raw.recv(65536)
            if not data:
                raise AssertionError("closed during the handshake")
            incoming.write(data)
    # Corked, the Finished waits in the send queue; the shutdown then puts
    # the FIN on that same segment and sends it.
    raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
    raw.sendall(outgoing.read())
    raw.shutdown(socket.SHUT_WR)
    return raw


class Conversation:
    """A raw SMTP client that reads replies exactly as the host sends them."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
        self.buffer = b""

    def close(self):
        self.sock.close()

    def send(self, text):
        self.sock.sendall(text.encode())

    def reply(self):
        lines = []
        while True:
            while b"\r\n" not in self.buffer:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise AssertionError("closed after %r" % lines)
                self.buffer += chunk
            line, self.buffer = self.buffer.split(b"\r\n", 1)
            lines.append(line.decode())
            if len(line) < 4 or line[3:4] != b"-":
                return lines

    def command(self, text):
        self.send(text + "\r\n")
        return self.reply()

    def start_tls(self, context):
        self.sock = context.wrap_socket(self.sock)


class Misbehaving(SharedHost):
    def setUp(self):
        super().setUp()
        self.debug_mark = len(self.dir.debug_lines())

    def assert_still_serving(self):
        subject = "still serving %d" % len(self.dir.log_lines())
        with smtp_client(self.host.implicit_port, unverified_context()) as client:
            client.sendmail("a@example.test", ["b@example.test"], "Subject: %s\r\n\r\nx\r\n" % subject)
        self.dir.wait_message(subject)

    def test_client_closing_right_after_handshake_is_rejected(self):
        raw = handshake_then_close(self.host.implicit_port)
        wait_until(lambda: CLOSED_BY_CLIENT in self.new_log_lines(), "the closed-by-client line")
        raw.close()
        self.assertFalse([line for line in self.new_log_lines() if line.startswith(CIPHER_PREFIX)])
        self.assert_still_serving()

    def test_garbage_instead_of_client_hello(self):
        # OpenSSL's codes: SSL_R_HTTP_REQUEST, SSL_R_WRONG_VERSION_NUMBER.
        cases = [("http request", b"GET / HTTP/1.0\r\n\r\n", "Error A00009C accepting SSL connection"),
                 ("bad record", b"\x16\x09\x09\x00\x05hello",
                  "Error A00010B accepting SSL connection")]
        for name, garbage, line in cases:
            for starttls in (False, True):
                with self.subTest(name, starttls=starttls):
                    self.setUp()
                    talk = Conversation(self.host.plain_port if starttls else self.host.implicit_port)
                    if starttls:
                        self.assertEqual(talk.reply()[0][:3], "220")
                        self.assertEqual(talk.command("EHLO x")[-1][:3], "250")
                        self.assertEqual(talk.command("STARTTLS")[0][:3], "220")
                    talk.send(garbage.decode("latin-1"))
                    wait_until(lambda: any(ACCEPT_FAILED.match(each) for each in self.new_log_lines()),
                               "an accept failure line")
                    self.assertIn(line, self.new_log_lines())
                    talk.close()
                    self.assert_still_serving()

    def test_successful_accept_writes_debug_lines_then_cipher_line(self):
        with unverified_context(ssl.TLSVersion.TLSv1_3).wrap_socket(
                socket.create_connection(("127.0.0.1", self.host.implicit_port),
                                         timeout=WAIT_SECONDS)) as tls:
            tls.recv(1024)  # the greeting: the accept is over
            tls.sendall(b"QUIT\r\n")
            tls.recv(1024)
        self.dir.wait_log_line("SSL:  Cipher is TLSv1.3 TLS_AES_256_GCM_SHA384")
        self.assertEqual(self.dir.debug_lines()[self.debug_mark:], ACCEPT_DEBUG_LINES)

    def test_commands_sent_along_with_starttls_are_dropped(self):
        talk = Conversation(self.host.plain_port)
        talk.reply()
        talk.command("EHLO x")
        talk.command("MAIL FROM:<a@example.test>")
        # A man in the middle adds a command behind STARTTLS in plain text.
        talk.send("STARTTLS\r\nRCPT TO:<evil@example.test>\r\n")
        self.assertEqual(talk.reply(), ["220 Ready to start TLS"])
        talk.start_tls(unverified_context())
        # Under TLS the conversation starts afresh and nothing was answered.
        self.assertEqual(talk.command("MAIL FROM:<a@example.test>"),
                         ["503 Send HELO or EHLO first"])
        ehlo = talk.command("EHLO y")
        self.assertEqual(ehlo[0], "250-localhost greets y")
        self.assertNotIn("250-STARTTLS", ehlo)
        self.assertEqual(talk.command("RCPT TO:<b@example.test>"), ["503 Send MAIL first"])
        self.assertEqual(talk.command("STARTTLS"), ["503 TLS already active"])
        talk.close()

    def test_multi_line_reply_comes_in_one_piece(self):
        talk = Conversation(self.host.plain_port)
        talk.reply()
        talk.send("EHLO x\r\n")
        first = talk.sock.recv(65536).decode()
        self.assertEqual(first, "250-localhost greets x\r\n250-SIZE 10485760\r\n"
                                "250-STARTTLS\r\n250 8BITMIME\r\n")
        talk.close()

    def test_command_order_and_syntax(self):
        # commands in order, and the reply code to each
        cases = [
            ("mail before hello", [("MAIL FROM:<a@x>", "503")]),
            ("rcpt before mail", [("HELO x", "250"), ("RCPT TO:<b@x>", "503")]),
            ("data before rcpt", [("HELO x", "250"), ("MAIL FROM:<a@x>", "250"), ("DATA", "503")]),
            ("second mail", [("HELO x", "250"), ("MAIL FROM:<a@x>", "250"),
                             ("MAIL FROM:<a@x>", "503")]),
            ("reset", [("HELO x", "250"), ("MAIL FROM:<a@x>", "250"), ("RSET", "250"),
                       ("RCPT TO:<b@x>", "503"), ("MAIL FROM:<a@x>", "250")]),
            ("null sender", [("HELO x", "250"), ("MAIL FROM:<>", "250"), ("RCPT TO:<>", "501")]),
            ("bad paths", [("HELO x", "250"), ("MAIL FROM:a@x", "501"), ("MAIL TO:<a@x>", "501")]),
            ("hello without name", [("EHLO", "501"), ("HELO", "501")]),
            ("other commands", [("NOOP", "250"), ("VRFY a", "500"), ("STARTTLS now", "501")]),
            ("too long", [("NOOP " + "x" * 5000, "500"), ("NOOP", "250")]),
        ]
        for name, steps in cases:
            with self.subTest(name):
                talk = Conversation(self.host.plain_port)
                talk.reply()
                for command, code in steps:
                    self.assertEqual(talk.command(command)[-1][:3], code, command)
                self.assertEqual(talk.command("QUIT")[0][:3], "221")
                talk.close()

    def test_many_clients_at_once_store_whole_messages(self):
        clients = 8
        bodies = {"parallel %d" % i: "\r\n".join(("line %d of client %d " % (n, i)) * 3
                                               for n in range(3000))
                  for i in range(clients)}
        errors = []

        def deliver(subject):
            try:
                with smtp_client(self.host.implicit_port, unverified_context()) as client:
                    client.sendmail("a@example.test", ["b@example.test"],
                                    "Subject: %s\r\n\r\n%s\r\n" % (subject, bodies[subject]))
            except Exception as error:  # reported below, on the test's thread
                errors.append(error)

        threads = [threading.Thread(target=deliver, args=(subject,)) for subject in bodies]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(WAIT_SECONDS)
        self.assertEqual(errors, [])
        for subject, body in bodies.items():
            message = self.dir.wait_message(subject)
            self.assertEqual(message.get_payload(), body.replace("\r\n", "\n") + "\n")


if __name__ == "__main__":
    unittest.main()
