"""Real TLS clients against the sample host's SMTP ports, through the
module's SSLaccept, SSLrecv, SSLsend, SSLpending and SSLfree: openssl
s_client, gnutls-cli, swaks, curl, Python's smtplib over ssl. Each message
must arrive whole in the mailbox and each handshake log its cipher line."""
import os
import re
import socket
import ssl
import subprocess
import tempfile
import unittest

from peer_support import CIPHER_LINE, HOST_NAME, WAIT_SECONDS, SharedHost, smtp_client


def smtp_script(subject, body="A line of text.", helo=True, line_end="\n"):
    lines = (["EHLO client.example.test"] if helo else []) + [
        "MAIL FROM:<alice@example.test>", "RCPT TO:<bob@example.test>", "DATA",
        "Subject: " + subject, "", body, ".", "QUIT"]
    return line_end.join(lines) + line_end


class SmtpReplies:
    """Reads a socket's replies line by line."""

    def __init__(self, sock):
        self.sock = sock
        self.data = b""

    def until(self, start):
        """Reads up to the line that starts with start; the lines read."""
        while True:
            lines = self.data.split(b"\r\n")
            for index, line in enumerate(lines[:-1]):
                if line.startswith(start):
                    self.data = b"\r\n".join(lines[index + 1:])
                    return lines[:index + 1]
            more = self.sock.recv(4096)
            if not more:
                raise AssertionError("closed before %r: %r" % (start, self.data))
            self.data += more


class ReceivingPeers(SharedHost):
    def assert_cipher_logged(self, version, cipher):
        line = CIPHER_LINE % (version, cipher)
        self.dir.wait_log_line(line)
        self.assertIn(line, self.new_log_lines())

    def assert_delivered(self, subject, body="A line of text.", tls=True):
        message = self.dir.wait_message(subject)
        self.assertEqual(message.get_payload().rstrip("\n"), body)
        self.assertEqual(message["X-Envelope-To"], "bob@example.test")
        self.assertEqual(message["Return-Path"], "<alice@example.test>")
        self.assertRegex(message["Received"], r" with ESMTPS; " if tls else r" with ESMTP; ")
        return message

    def port(self, implicit):
        return self.host.implicit_port if implicit else self.host.plain_port

    def test_openssl_s_client(self):
        # name, implicit TLS, options, expected version and cipher
        cases = [
            ("starttls-tls13", False, ["-tls1_3"], "TLSv1.3", "TLS_AES_256_GCM_SHA384"),
            ("starttls-tls12", False, ["-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"],
             "TLSv1.2", "ECDHE-RSA-AES128-GCM-SHA256"),
            ("implicit-tls13", True, ["-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"],
             "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256"),
            ("implicit-tls12", True, ["-tls1_2"], "TLSv1.2", "ECDHE-RSA-AES256-GCM-SHA384"),
        ]
        for name, implicit, options, version, cipher in cases:
            with self.subTest(name):
                self.setUp()
                subject = "s_client " + name
                command = ["openssl", "s_client", "-connect", "127.0.0.1:%d" % self.port(implicit),
                           "-crlf", "-ign_eof", "-servername", HOST_NAME] + options
                if not implicit:
                    command += ["-starttls", "smtp"]
                done = subprocess.run(command, input=smtp_script(subject), capture_output=True,
                                      text=True, timeout=WAIT_SECONDS)
                self.assertIn("250 OK message stored", done.stdout)
                self.assertIn("221 ", done.stdout)
                self.assertRegex(done.stdout, r"New, %s, Cipher is %s" % (version, cipher))
                self.assert_cipher_logged(version, cipher)
                self.assert_delivered(subject)

    def test_openssl_s_client_resumes_cached_sessions(self):
        # SSLfree closes quietly, which keeps the session in the shared
        # context's cache: every later connection offering it resumes it.
        # Without tickets only that cache can resume it, by its session id.
        # Each client says QUIT and waits for the answer: one that closes
        # right after its handshake is refused and its session not kept.
        for name, options in (("ticket", []), ("session id", ["-no_ticket"])):
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                session = os.path.join(work, "session.pem")
                seen = []
                for attempt in range(6):
                    command = ["openssl", "s_client", "-connect",
                               "127.0.0.1:%d" % self.host.implicit_port, "-tls1_2", "-crlf",
                               "-ign_eof", "-sess_in" if attempt else "-sess_out",
                               session] + options
                    done = subprocess.run(command, input="QUIT\n", capture_output=True,
                                          text=True, timeout=WAIT_SECONDS)
                    self.assertIn("221 ", done.stdout)
                    found = re.search(r"^(New|Reused), TLSv1.2", done.stdout, re.M)
                    seen.append(found.group(1) if found else done.stdout)
                    if options:
                        self.assertNotIn("TLS session ticket:", done.stdout)
                self.assertEqual(seen, ["New"] + ["Reused"] * 5)

    def test_tls13_clients_resume_with_each_new_ticket(self):
        # A TLS 1.3 server sends its tickets after the handshake, before the
        # greeting with implicit TLS and before the client's first command
        # after STARTTLS. Every resumed connection must get a new ticket that
        # resumes the next one.
        for implicit in (True, False):
            with self.subTest(client="s_client", implicit=implicit), \
                    tempfile.TemporaryDirectory() as work:
                seen = []
                for attempt in range(4):
                    command = ["openssl", "s_client", "-connect",
                               "127.0.0.1:%d" % self.port(implicit), "-tls1_3", "-crlf",
                               "-ign_eof", "-sess_out", os.path.join(work, "%d.pem" % attempt)]
                    if attempt:
                        command += ["-sess_in", os.path.join(work, "%d.pem" % (attempt - 1))]
                    if not implicit:
                        command += ["-starttls", "smtp"]
                    done = subprocess.run(command, input="EHLO client.example.test\nQUIT\n",
                                          capture_output=True, text=True, timeout=WAIT_SECONDS)
                    self.assertIn("221 ", done.stdout)
                    self.assertIn("Post-Handshake New Session Ticket arrived", done.stdout)
                    found = re.search(r"^(New|Reused), TLSv1.3", done.stdout, re.M)
                    seen.append(found.group(1) if found else done.stdout)
                self.assertEqual(seen, ["New"] + ["Reused"] * 3)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.load_verify_locations(os.path.join(self.dir.path, "SSL", "SERVER.CRT"))
        context.minimum_version = ssl.TLSVersion.TLSv1_3
        for implicit in (True, False):
            with self.subTest(client="python ssl", implicit=implicit):
                session = None
                seen = []
                for attempt in range(4):
                    session, reused = self.python_session(context, implicit, session)
                    seen.append(reused)
                self.assertEqual(seen, [False, True, True, True])
        # gnutls-cli -r waits for the first connection's ticket before it
        # closes and resumes with it: after STARTTLS nothing else comes first.
        for implicit in (True, False):
            with self.subTest(client="gnutls-cli", implicit=implicit):
                command = ["gnutls-cli", "--insecure", "--resume", "--priority",
                           "NORMAL:-VERS-ALL:+VERS-TLS1.3", "-p", str(self.port(implicit)),
                           "127.0.0.1"]
                if not implicit:
                    command += ["--starttls-proto", "smtp"]
                done = subprocess.run(command, input="QUIT\r\n", capture_output=True,
                                      text=True, timeout=WAIT_SECONDS)
                self.assertIn("*** This is a resumed session", done.stdout)
                self.assertIn("221 ", done.stdout)

    def python_session(self, context, implicit, session):
        """One connection that offers session; its newest session and
        whether it resumed the one offered."""
        raw = socket.create_connection(("127.0.0.1", self.port(implicit)), timeout=WAIT_SECONDS)
        with raw:
            if not implicit:
                reply = SmtpReplies(raw)
                reply.until(b"220 ")
                raw.sendall(b"EHLO client.example.test\r\nSTARTTLS\r\n")
                reply.until(b"220 ")
            with context.wrap_socket(raw, server_hostname=HOST_NAME, session=session) as tls:
                reply = SmtpReplies(tls)
                if implicit:
                    reply.until(b"220 ")
                tls.sendall(b"EHLO client.example.test\r\n")
                reply.until(b"250 ")
                tls.sendall(b"QUIT\r\n")
                reply.until(b"221 ")
                return tls.session, tls.session_reused

    def test_python_smtplib(self):
        context = ssl.create_default_context(cafile=os.path.join(self.dir.path, "SSL", "SERVER.CRT"))
        # Dot-stuffed by smtplib, unstuffed by the host; a "From " line is
        # quoted in the mbox and unquoted by nobody.
        body = "First line\n.Leading dot\n..Two dots\n.\nFrom here on\nLast line"
        for implicit in (True, False):
            with self.subTest(implicit=implicit):
                subject = "smtplib implicit=%s" % implicit
                text = "Subject: %s\r\n\r\n%s\r\n" % (subject, body.replace("\n", "\r\n"))
                if implicit:
                    client = smtp_client(self.host.implicit_port, context)
                else:
                    client = smtp_client(self.host.plain_port)
                    client.ehlo()
                    self.assertTrue(client.has_extn("starttls"))
                    client.starttls(context=context)
                    client.ehlo()
                    self.assertFalse(client.has_extn("starttls"))
                with client:
                    cipher = client.sock.cipher()
                    refused = client.sendmail("alice@example.test", ["bob@example.test"], text)
                self.assertEqual(refused, {})
                self.assert_cipher_logged(cipher[1], cipher[0])
                self.assert_delivered(subject, body.replace("From here", ">From here"))

    def test_gnutls_cli(self):
        cases = [
            ("starttls", False, "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM",
             "TLSv1.3", "TLS_AES_128_GCM_SHA256"),
            ("implicit", True, "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+AES-256-GCM",
             "TLSv1.2", "ECDHE-RSA-AES256-GCM-SHA384"),
        ]
        for name, implicit, priority, version, cipher in cases:
            with self.subTest(name):
                self.setUp()
                subject = "gnutls-cli " + name
                # CR LF written out: gnutls-cli's --crlf mangles the lines
                # after the first, and only CR LF . CR LF ends the data.
                command = ["gnutls-cli", "--insecure", "--priority", priority,
                           "-p", str(self.port(implicit)), "127.0.0.1"]
                if not implicit:
                    command += ["--starttls-proto", "smtp"]
                client = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, text=True)
                try:
                    client.stdin.write(smtp_script(subject, line_end="\r\n"))
                    client.stdin.flush()
                    # It ends at once at the end of its input: keep that open
                    # until the host has answered.
                    self.assert_delivered(subject)
                finally:
                    out, _ = client.communicate(timeout=WAIT_SECONDS)
                self.assertIn("250 OK message stored", out)
                self.assert_cipher_logged(version, cipher)

    def test_swaks(self):
        for option, implicit in (("--tls", False), ("--tlsc", True)):
            with self.subTest(option):
                self.setUp()
                subject = "swaks " + option
                done = subprocess.run(
                    ["swaks", "--server", "127.0.0.1:%d" % self.port(implicit), option,
                     "--from", "alice@example.test", "--to", "bob@example.test",
                     "--header", "Subject: " + subject, "--body", "A line of text."],
                    capture_output=True, text=True, timeout=WAIT_SECONDS)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                match = re.search(r"TLS started with cipher (\S+?):(\S+?):", done.stdout)
                self.assertIsNotNone(match, done.stdout)
                self.assert_cipher_logged(match.group(1), match.group(2))
                self.assert_delivered(subject)

    def test_curl(self):
        for scheme, implicit, extra in (("smtps", True, []), ("smtp", False, ["--ssl-reqd"])):
            with self.subTest(scheme):
                subject = "curl " + scheme
                with tempfile.NamedTemporaryFile("w", suffix=".eml", delete=False) as mail:
                    mail.write("Subject: %s\r\n\r\nA line of text.\r\n" % subject)
                try:
                    done = subprocess.run(
                        ["curl", "-sS", "-k", "--max-time", str(WAIT_SECONDS),
                         "%s://127.0.0.1:%d" % (scheme, self.port(implicit)),
                         "--mail-from", "alice@example.test", "--mail-rcpt", "bob@example.test",
                         "-T", mail.name] + extra,
                        capture_output=True, text=True, timeout=WAIT_SECONDS)
                finally:
                    os.unlink(mail.name)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assert_delivered(subject)

    def test_plain_smtp_without_tls_still_works(self):
        with smtp_client(self.host.plain_port) as client:
            client.sendmail("alice@example.test", ["bob@example.test"],
                            "Subject: plain\r\n\r\nA line of text.\r\n")
        self.assert_delivered("plain", tls=False)


if __name__ == "__main__":
    unittest.main()
