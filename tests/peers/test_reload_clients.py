"""What clients see while the sample host reloads its SSL interface module:
STARTTLS is refused for now and the session goes on in plain text, an
implicit-TLS newcomer is served once the module is loaded afresh, and open
TLS sessions end with a 421 at their next command, or after the grace when
idle, so that the reload completes; one stalled inside the module is ended
just after the cut-off. No client is told yes and then dropped."""
import socket
import ssl
import subprocess
import threading
import time
import unittest

from peer_support import (WAIT_SECONDS, HostDirectory, RunningHost, host_command, native_path,
                          smtp_client, unverified_context, wait_until)

# The host's lines and replies, spelled out.
RELOADING = "Sample host:  reloading the SSL interface module once no TLS connection is open"
RELOADED = "Sample host:  SSL interface module reloaded"
STARTED = "Sample host:  SSL interface started"
TLS_FOR_NOW = "454 TLS not available due to temporary reason"
RELOADING_REPLY = "421 localhost Service reloading its TLS interface, closing connection"
HANDSHAKE_UNDER_WAY = "SSL Debug:  Before SSL_accept"
# The start of a TLS record that would hold a ClientHello, and no more of it.
PART_OF_A_CLIENT_HELLO = bytes([0x16, 0x03, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00])
# Well under the time after which a reload ends every TLS session still
# open (30 s): an idle session must have ended at its grace before that.
BEFORE_CUT_OFF = 20


def connection_ended(raw):
    """Whether the host ends the connection (within the socket's timeout)."""
    try:
        while raw.recv(4096):
            pass
    except ConnectionResetError:
        pass
    except socket.timeout:
        return False
    return True


class Session:
    """An SMTP conversation under TLS (implicit), reply by reply."""

    def __init__(self, port, timeout=WAIT_SECONDS):
        raw = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.tls = unverified_context().wrap_socket(raw)
        self.file = self.tls.makefile("rb")
        self.greeting = self.reply()

    def reply(self):
        """The last line of the next reply; None when the host closed."""
        while True:
            line = self.file.readline()
            if not line:
                return None
            line = line.rstrip(b"\r\n").decode()
            if line[3:4] != "-":
                return line

    def say(self, command):
        self.tls.sendall(command.encode() + b"\r\n")
        return self.reply()

    def closed(self):
        """Whether the host has closed (a TLS close or the TCP end)."""
        try:
            return self.file.read(1) == b""
        except (ssl.SSLError, OSError):
            return True

    def close(self):
        self.file.close()
        self.tls.close()


class ReloadSeenByClients(unittest.TestCase):
    def start_host(self, grace, extra=()):
        self.dir = HostDirectory()
        self.host = RunningHost(self.dir, extra=["--reload-grace", str(grace)] + list(extra))
        self.assertEqual(self.host.interface_line, STARTED)

    def tearDown(self):
        # Stopping twice is fine; the idle and chatty cases stop their own.
        if hasattr(self, "host"):
            self.host.stop()
            self.dir.remove()

    def request_reload(self):
        done = subprocess.run(host_command(["reload", "--dir", native_path(self.dir.path)]),
                              capture_output=True, text=True, timeout=WAIT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)

    def open_session(self, **kwargs):
        session = Session(self.host.implicit_port, **kwargs)
        self.assertRegex(session.greeting, r"^220 ")
        self.assertRegex(session.say("EHLO held.example.test"), r"^250 ")
        self.addCleanup(session.close)
        return session

    def test_starttls_is_refused_for_now_and_the_session_goes_on_in_plain_text(self):
        # The open TLS session keeps the reload pending (its grace is long)
        # until it quits.
        self.start_host(grace=60)
        holder = self.open_session()
        self.request_reload()
        self.host.wait_line(RELOADING)

        with smtp_client(self.host.plain_port) as client:
            client.ehlo("plain.example.test")
            # Still offered, so that the client knows to come back for it.
            self.assertTrue(client.has_extn("starttls"))
            code, text = client.docmd("STARTTLS")
            self.assertEqual("%d %s" % (code, text.decode()), TLS_FOR_NOW)
            client.sendmail("alice@example.test", ["bob@example.test"],
                            "Subject: plain during the reload\r\n\r\nA line of text.\r\n")
        message = self.dir.wait_message("plain during the reload")
        self.assertRegex(message["Received"], r" with ESMTP; ")

        # swaks asking for TLS where it can be had delivers in plain text too.
        done = subprocess.run(
            ["swaks", "--server", "127.0.0.1:%d" % self.host.plain_port, "--tls-optional",
             "--from", "alice@example.test", "--to", "bob@example.test",
             "--header", "Subject: swaks during the reload", "--body", "A line of text."],
            capture_output=True, text=True, timeout=WAIT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn(TLS_FOR_NOW, done.stdout)
        self.dir.wait_message("swaks during the reload")

        self.assertNotIn(RELOADED, self.host.stdout)
        self.assertEqual(holder.say("QUIT")[:4], "221 ")
        self.host.wait_line(RELOADED)
        self.host.wait_line(STARTED)
        # After the reload STARTTLS is granted again.
        with smtp_client(self.host.plain_port) as client:
            client.starttls(context=unverified_context())
            client.sendmail("alice@example.test", ["bob@example.test"],
                            "Subject: tls after the reload\r\n\r\nA line of text.\r\n")
        self.assertRegex(self.dir.wait_message("tls after the reload")["Received"],
                         r" with ESMTPS; ")

    def test_implicit_tls_newcomer_is_served_after_the_reload(self):
        self.start_host(grace=60)
        holder = self.open_session()
        self.request_reload()
        self.host.wait_line(RELOADING)
        # Its handshake waits for the reload, neither refused nor served by
        # the module that is about to go.
        newcomer = {}

        def arrive():
            try:
                newcomer["session"] = Session(self.host.implicit_port)
            except (ssl.SSLError, OSError) as error:
                newcomer["error"] = error
        arriving = threading.Thread(target=arrive)
        arriving.start()
        arriving.join(1.0)
        self.assertTrue(arriving.is_alive(), "the newcomer did not wait: %r" % newcomer)
        self.assertEqual(holder.say("QUIT")[:4], "221 ")
        arriving.join(WAIT_SECONDS)
        self.assertIn("session", newcomer, newcomer)
        session = newcomer["session"]
        self.addCleanup(session.close)
        self.assertRegex(session.greeting, r"^220 ")
        # Served by the module loaded afresh: its handshake is logged after
        # the reload.
        log = self.dir.log_lines()
        ciphers = [at for at, line in enumerate(log) if line.startswith("SSL:  Cipher is ")]
        self.assertLess(log.index(RELOADED), ciphers[-1])
        for command, reply in (("EHLO newcomer.example.test", r"^250 "),
                               ("MAIL FROM:<alice@example.test>", r"^250 "),
                               ("RCPT TO:<bob@example.test>", r"^250 "), ("DATA", r"^354 "),
                               ("Subject: newcomer\r\n\r\nA line of text.\r\n.", r"^250 "),
                               ("QUIT", r"^221 ")):
            self.assertRegex(session.say(command), reply)
        self.dir.wait_message("newcomer")

    def test_idle_and_chatty_sessions_end_with_421_and_the_reload_completes(self):
        # what the session does, the grace, and so what ends it
        cases = [
            ("idle", 1),     # says nothing: ended after the grace
            ("chatty", 60),  # a NOOP each second: ended at the next one
        ]
        for kind, grace in cases:
            with self.subTest(kind):
                self.start_host(grace=grace)
                try:
                    self.session_ends_and_reload_completes(kind == "chatty")
                finally:
                    self.host.stop()
                    self.dir.remove()

    def session_ends_and_reload_completes(self, chatty):
        session = Session(self.host.implicit_port, timeout=BEFORE_CUT_OFF)
        try:
            self.assertEqual(session.say("NOOP"), "250 OK")
            self.request_reload()
            self.host.wait_line(RELOADING)
            last = session.reply() if not chatty else None
            for _ in range(BEFORE_CUT_OFF if chatty else 0):
                time.sleep(1)
                last = session.say("NOOP")
                if last != "250 OK":
                    break
            self.assertEqual(last, RELOADING_REPLY)
            self.assertTrue(session.closed())
        finally:
            session.close()
        self.host.wait_line(RELOADED)
        self.host.wait_line(STARTED)
        # TLS is served again afterwards.
        again = Session(self.host.implicit_port)
        try:
            self.assertEqual(again.say("QUIT")[:4], "221 ")
        finally:
            again.close()

    def test_mail_under_way_at_the_reload_is_stored_before_the_session_ends(self):
        self.start_host(grace=0)
        session = self.open_session()
        for command in ("MAIL FROM:<alice@example.test>", "RCPT TO:<bob@example.test>"):
            self.assertEqual(session.say(command), "250 OK")
        self.assertRegex(session.say("DATA"), r"^354 ")
        session.tls.sendall(b"Subject: under way at the reload\r\n\r\nfirst half\r\n")
        self.request_reload()
        self.host.wait_line(RELOADING)
        # In the middle of the message the session is not idle: past its
        # grace (none here; the host looks a few times a second), it still
        # ends only once the message is stored and acknowledged.
        time.sleep(1)
        session.tls.sendall(b"second half\r\n.\r\n")
        self.assertEqual(session.reply(), "250 OK message stored")
        self.assertEqual(session.say("RSET"), RELOADING_REPLY)
        self.host.wait_line(RELOADED)
        message = self.dir.wait_message("under way at the reload")
        self.assertEqual(message.get_payload(), "first half\nsecond half\n")

    def test_message_stalled_at_the_reload_ends_with_421_at_the_cut_off(self):
        # A client that stops in the middle of its message keeps the reload
        # pending only until the cut-off (30 s), and is told why it ends.
        self.start_host(grace=1)
        session = Session(self.host.implicit_port)
        self.addCleanup(session.close)
        for command, reply in (("EHLO stalled.example.test", r"^250 "),
                               ("MAIL FROM:<alice@example.test>", r"^250 "),
                               ("RCPT TO:<bob@example.test>", r"^250 "), ("DATA", r"^354 ")):
            self.assertRegex(session.say(command), reply)
        session.tls.sendall(b"Subject: stalled at the reload\r\n\r\nno end")
        self.request_reload()
        self.host.wait_line(RELOADING)
        self.assertEqual(session.reply(), RELOADING_REPLY)
        self.assertTrue(session.closed())
        self.host.wait_line(RELOADED)
        self.assertEqual(
            [m for m in self.dir.messages() if m["Subject"] == "stalled at the reload"], [])

    def test_handshake_stalled_at_the_reload_is_ended_just_after_the_cut_off(self):
        # A client that stops in the middle of its handshake keeps its
        # session inside the module, where it cannot look at the reload: a
        # moment after the cut-off its receiving is ended, and the reload
        # completes long before the session's own timeout (10 minutes here;
        # each line below is waited for at most a minute).
        self.start_host(grace=1, extra=["--timeout", "600"])
        raw = socket.create_connection(("127.0.0.1", self.host.implicit_port), timeout=WAIT_SECONDS)
        self.addCleanup(raw.close)
        raw.sendall(PART_OF_A_CLIENT_HELLO)
        wait_until(lambda: HANDSHAKE_UNDER_WAY in self.dir.debug_lines(), "the handshake")
        self.request_reload()
        self.host.wait_line(RELOADING)
        self.host.wait_line(RELOADED)
        self.host.wait_line(STARTED)
        # Whatever the failed handshake sends (an alert), then the end.
        self.assertTrue(connection_ended(raw))
        self.assertEqual(self.host.stop(), 0)


if __name__ == "__main__":
    unittest.main()
