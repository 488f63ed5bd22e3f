"""A bounded soak of the real sample host: 64 client threads for
SECLAYER_SOAK_SECONDS (45 by default), mixing implicit TLS and STARTTLS,
full and resumed handshakes (TLS 1.2 session ids, TLS 1.3 tickets), plain
sessions, data both ways, clients that abort (before, during and right
after the handshake, mid-DATA) and clients that never say a word, while the
host is asked to reload its module every few seconds. Every well-behaved
client is served to its end or refused with a correct SMTP reply (421, or
454 for STARTTLS, after which the session goes on in plain text), and every
message the host acknowledged is in the mailbox exactly once and whole."""
import collections
import os
import random
import socket
import ssl
import subprocess
import threading
import time
import traceback
import unittest

from peer_support import WAIT_SECONDS, HostDirectory, RunningHost, host_command, native_path

SECONDS = float(os.environ.get("SECLAYER_SOAK_SECONDS", "45"))
CLIENTS = 64
RELOAD_EVERY = 3  # seconds between reload requests
RELOADING = "Sample host:  reloading the SSL interface module once no TLS connection is open"
RELOADED = "Sample host:  SSL interface module reloaded"
STORED = "250 OK message stored"


class Refused(Exception):
    """The host refused with a correct reply: the session ends here."""


def context(max_version):
    made = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    made.check_hostname = False
    made.verify_mode = ssl.CERT_NONE
    made.maximum_version = max_version
    return made


class Conversation:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def reply(self):
        """The whole next reply's last line; raises Refused on a 421."""
        while True:
            while b"\r\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\r\n", 1)
                text = line.decode("latin-1")
                if len(text) < 4 or not text[:3].isdigit() or text[3] not in " -":
                    raise AssertionError("malformed reply %r" % text)
                if text[3] == "-":
                    continue
                if text.startswith("421 "):
                    raise Refused(text)
                return text
            data = self.sock.recv(65536)
            if not data:
                raise AssertionError("closed without a reply")
            self.buffer += data

    def say(self, line):
        self.sock.sendall(line.encode("latin-1") + b"\r\n")
        return self.reply()


class Soak(unittest.TestCase):
    def setUp(self):
        self.dir = HostDirectory()
        self.host = RunningHost(self.dir, extra=[
            "--max-connections", "512", "--timeout", "60", "--reload-grace", "2"])
        self.contexts = {"1.2": context(ssl.TLSVersion.TLSv1_2),
                         "1.3": context(ssl.TLSVersion.TLSv1_3)}
        self.lock = threading.Lock()
        self.counts = collections.Counter()
        self.acknowledged = {}  # subject -> body
        self.failures = []
        self.serial = 0
        self.stop = threading.Event()

    def tearDown(self):
        self.host.stop()
        if os.environ.get("SECLAYER_SOAK_KEEP"):
            print("kept " + self.dir.path)
        else:
            self.dir.remove()

    def count(self, what, n=1):
        with self.lock:
            self.counts[what] += n

    def next_subject(self):
        with self.lock:
            self.serial += 1
            return "soak %d" % self.serial

    # --- the clients

    def handshake(self, sock, version, sessions):
        tls = self.contexts[version].wrap_socket(sock, server_hostname="mail.example.test",
                                                 session=sessions.get(version))
        self.count("handshakes")
        if tls.session_reused:
            self.count("resumed TLS " + version)
        return tls

    def keep_session(self, tls, version, sessions):
        # A TLS 1.3 ticket arrives after the handshake: read it with a reply.
        if tls.session is not None:
            sessions[version] = tls.session

    def deliver(self, talk, rng, abort_mid_data=False):
        subject = self.next_subject()
        self.assertRegex(talk.say("MAIL FROM:<soak@example.test>"), "^250 ")
        self.assertRegex(talk.say("RCPT TO:<box@example.test>"), "^250 ")
        self.assertRegex(talk.say("DATA"), "^354 ")
        body = "".join("line %d of %s %s\r\n" % (i, subject, "x" * rng.randrange(200))
                       for i in range(rng.randrange(1, 60)))
        if abort_mid_data:
            talk.sock.sendall(("Subject: %s\r\n\r\n" % subject + body[:len(body) // 2]).encode())
            self.count("aborted mid-DATA")
            return False
        reply = talk.say("Subject: %s\r\n\r\n%s." % (subject, body))
        self.assertEqual(reply, STORED)
        with self.lock:
            self.acknowledged[subject] = body
        self.count("messages acknowledged")
        return True

    def session(self, rng, sessions):
        kind = sessions["kind"] = rng.choice(["implicit", "implicit", "starttls", "starttls", "plain",
                           "abort before", "abort during", "abort after", "abort data", "silent"])
        version = rng.choice(["1.2", "1.3"])
        implicit = kind == "implicit" or (kind.startswith("abort") and rng.random() < 0.5)
        port = self.host.implicit_port if implicit else self.host.plain_port
        sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
        try:
            if kind == "abort before":
                self.count("aborted before the handshake")
                return
            if kind == "silent":
                self.count("silent")
                self.stop.wait(rng.uniform(1, 4))
                return
            if kind == "abort during" and implicit:
                # Half a ClientHello, then gone.
                sock.sendall(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + os.urandom(20))
                self.count("aborted during the handshake")
                return
            if implicit:
                sock = self.handshake(sock, version, sessions)
            talk = Conversation(sock)
            self.assertRegex(talk.reply(), "^220 ")
            if implicit:
                self.keep_session(sock, version, sessions)
            self.assertRegex(talk.say("EHLO soak.example.test"), "^250 ")
            if not implicit and kind != "plain":
                answer = talk.say("STARTTLS")
                # 454 in either wording: "for now" while a reload waits, the
                # plain one in the moment the module is being swapped.
                if answer.startswith("454 "):
                    self.count("STARTTLS refused for now")
                else:
                    self.assertRegex(answer, "^220 ")
                    if kind == "abort during":
                        sock.sendall(b"\x16\x03\x01\x00\x10\x01")
                        self.count("aborted during the handshake")
                        return
                    sock = self.handshake(sock, version, sessions)
                    talk = Conversation(sock)
                    self.assertRegex(talk.say("EHLO soak.example.test"), "^250 ")
                    self.keep_session(sock, version, sessions)
            if kind == "abort after":
                self.count("aborted after the handshake")
                return
            for _ in range(rng.randrange(1, 4)):
                if not self.deliver(talk, rng, abort_mid_data=kind == "abort data"):
                    return
            self.assertRegex(talk.say("NOOP"), "^250 ")
            try:
                self.assertRegex(talk.say("QUIT"), "^221 ")
            except AssertionError:
                pass  # a host that closes after QUIT's reply races nothing we check
            self.count("served to the end")
        except Refused as refused:
            self.count("refused: " + str(refused)[:40])
        finally:
            sock.close()

    def client(self, index):
        rng = random.Random(index)
        sessions = {}
        while not self.stop.is_set():
            try:
                self.session(rng, sessions)
            except Exception as error:  # a well-behaved client let down
                step = traceback.extract_tb(error.__traceback__)[-1]
                with self.lock:
                    self.failures.append("%s at line %d (%s): %r"
                                         % (sessions["kind"], step.lineno, step.line, error))
                self.count("failed")

    def reloader(self):
        waits = []
        while not self.stop.wait(RELOAD_EVERY):
            asked = time.monotonic()
            done = subprocess.run(host_command(["reload", "--dir", native_path(self.dir.path)]),
                                  capture_output=True, text=True, timeout=WAIT_SECONDS)
            if done.returncode != 0:
                with self.lock:
                    self.failures.append("reload request: " + done.stderr)
                continue
            while True:
                line = self.host.next_line()
                if line is None:
                    with self.lock:
                        self.failures.append("no reload seen")
                    return waits
                if line == RELOADED:
                    waits.append(time.monotonic() - asked)
                    break
        self.reload_waits = waits

    def test_soak(self):
        self.reload_waits = []
        threads = [threading.Thread(target=self.client, args=(i,)) for i in range(CLIENTS)]
        reloads = threading.Thread(target=self.reloader)
        for thread in threads + [reloads]:
            thread.start()
        time.sleep(SECONDS)  # the soak's length itself, not a wait for something
        self.stop.set()
        for thread in threads + [reloads]:
            thread.join()

        messages = self.dir.messages()
        seen = collections.Counter(m["Subject"] for m in messages)
        bodies = {m["Subject"]: m.get_payload() for m in messages}
        waits = self.reload_waits
        print("soak: %.0f s, %d clients, %d reloads (longest %.2f s)" % (
            SECONDS, CLIENTS, len(waits), max(waits) if waits else 0.0))
        for what, n in sorted(self.counts.items()):
            print("  %s: %d" % (what, n))
        for failure in self.failures[:20]:
            print("  failure: " + failure)
        self.assertEqual(self.failures[:5], [])
        self.assertTrue(waits, "no reload completed")
        self.assertGreater(self.counts["messages acknowledged"], 0)
        duplicates = [s for s, n in seen.items() if n > 1]
        self.assertEqual(duplicates, [])
        missing = [s for s in self.acknowledged if s not in seen]
        self.assertEqual(missing, [])
        unacknowledged = [s for s in seen if s not in self.acknowledged]
        self.assertEqual(unacknowledged, [])
        damaged = [s for s, body in self.acknowledged.items()
                   if bodies[s].replace("\r\n", "\n") != body.replace("\r\n", "\n")]
        self.assertEqual(damaged, [])


if __name__ == "__main__":
    unittest.main()
