"""The mailbox under failures: a client that drops in the middle of its
data, a host killed with SIGKILL while it appends, a file size limit that
stops an append half way. The mailbox never holds a torn or partial entry,
every message answered "250" is in it whole, and a failed append is
answered "451" with the mailbox as it was."""
import mailbox
import os
import random
import resource
import signal
import smtplib
import socket
import stat
import threading
import time
import unittest

from peer_support import WAIT_SECONDS, WIN32, HostDirectory, RunningHost, smtp_client, wait_until

CUT_BACK = "Sample host:  mailbox cut back, a message left unfinished by a crash removed"
KILL_ROUNDS = 6 if WIN32 else 30
# Rounds go on past KILL_ROUNDS, up to this many, until a kill has landed
# inside an append: under Wine that is rarer than natively.
MAX_KILL_ROUNDS = 40


def body_for(subject, size):
    """A body whose every line names the message, so that a piece of one
    message can never pass for another."""
    line = "%s line %%06d of a long message with some text to fill it\r\n" % subject
    count = max(1, size // len(line % 0))
    return "".join(line % n for n in range(count))


def stored_form(body):
    return body.replace("\r\n", "\n")


def mailbox_path(directory):
    return os.path.join(directory.path, "mailbox.mbox")


def read_mailbox(directory):
    """Subject -> list of payloads, every entry of the file."""
    path = mailbox_path(directory)
    found = {}
    if not os.path.exists(path):
        return found
    box = mailbox.mbox(path, create=False)
    try:
        for key in box.keys():
            message = box[key]
            found.setdefault(message["Subject"], []).append(message.get_payload())
    finally:
        box.close()
    return found


def appending(path, pending):
    """True while an append is under way and has written part of its entry:
    the pending record is there and the mailbox is longer than it says."""
    try:
        with open(pending, "rb") as record:
            text = record.read()
        return text.endswith(b"\n") and os.path.getsize(path) > int(text)
    except (OSError, ValueError):
        return False


def busy_wait(condition, clients):
    """Spins until the condition holds, without a sleep that could step over
    a short moment; gives up once no client is left or after WAIT_SECONDS."""
    deadline = time.monotonic() + WAIT_SECONDS
    while (not condition() and time.monotonic() < deadline
           and any(each.is_alive() for each in clients)):
        pass


def send(port, subject, body, timeout=WAIT_SECONDS):
    with smtp_client(port, timeout=timeout) as client:
        client.sendmail("a@example.test", ["b@example.test"],
                        "Subject: %s\r\n\r\n%s" % (subject, body))


class Durability(unittest.TestCase):
    def setUp(self):
        self.dir = HostDirectory()

    def tearDown(self):
        self.dir.remove()

    def assert_whole(self, expected, found):
        """Each stored message is one that was sent, whole, and no entry is
        anything else."""
        for subject, payloads in found.items():
            self.assertTrue(subject in expected,
                            "an entry that is no message sent: %r, %r" % (subject, payloads[0][:200]))
            for payload in payloads:
                whole = stored_form(expected[subject])
                # Compared without printing megabytes of text.
                self.assertTrue(payload == whole, "%r stored as %d bytes of %d"
                                % (subject, len(payload), len(whole)))

    def test_messages_follow_each_other_whole(self):
        # Each body goes in after what the mailbox holds already, behind its
        # own "From " line and headers: a small one, one of many writes,
        # and a small one again, in that order.
        host = RunningHost(self.dir)
        try:
            sent = [("first", body_for("first", 100)), ("large", body_for("large", 300000)),
                    ("last", body_for("last", 100))]
            for subject, body in sent:
                send(host.plain_port, subject, body)
        finally:
            host.stop()
        box = mailbox.mbox(mailbox_path(self.dir), create=False)
        try:
            entries = [(box[key]["Subject"], box[key].get_payload()) for key in box.keys()]
        finally:
            box.close()
        self.assertEqual([subject for subject, _ in entries], [s for s, _ in sent])
        for (subject, payload), (_, body) in zip(entries, sent):
            self.assertTrue(payload == stored_form(body), "%r stored as %d bytes of %d"
                            % (subject, len(payload), len(stored_form(body))))
        with open(mailbox_path(self.dir), "rb") as data:
            self.assertEqual(data.read(5), b"From ")

    def test_client_dropping_in_the_middle_of_data_leaves_no_entry(self):
        host = RunningHost(self.dir)
        try:
            body = body_for("dropped", 200000)
            # name, what the client sends after the 354 before it drops
            cases = [
                ("in a line", ("Subject: dropped\r\n\r\n" + body)[:100000]),
                ("before the end", "Subject: dropped\r\n\r\n" + body),
                ("in the end", "Subject: dropped\r\n\r\n" + body + "."),
                ("before the last line end", "Subject: dropped\r\n\r\n" + body + ".\r"),
            ]
            expected = {}
            for name, data in cases:
                with self.subTest(name):
                    sock = socket.create_connection(("127.0.0.1", host.plain_port),
                                                    timeout=WAIT_SECONDS)
                    sock.recv(1024)
                    sock.sendall(b"HELO x\r\nMAIL FROM:<a@x>\r\nRCPT TO:<b@x>\r\nDATA\r\n")
                    reply = b""
                    while b"354 " not in reply:
                        reply += sock.recv(1024)
                    sock.sendall(data.encode())
                    sock.close()
                    subject = "after drop " + name
                    expected[subject] = body_for(subject, 1000)
                    send(host.plain_port, subject, expected[subject])
                    found = read_mailbox(self.dir)
                    self.assertNotIn("dropped", found)
                    self.assert_whole(expected, found)
        finally:
            host.stop()

    def test_host_killed_while_appending_leaves_no_torn_entry(self):
        expected = {}
        accepted = set()
        box_path = mailbox_path(self.dir)
        pending = box_path + ".pending"
        round_number = -1
        while True:
            round_number += 1
            if round_number >= MAX_KILL_ROUNDS or (
                    round_number >= KILL_ROUNDS and self.dir.log_lines().count(CUT_BACK) > 0):
                break
            host = RunningHost(self.dir)
            lock = threading.Lock()

            def client(number):
                subject = "round %d client %d" % (round_number, number)
                body = body_for(subject, random.choice((30000, 1000000, 3000000)))
                with lock:
                    expected[subject] = body
                try:
                    send(host.plain_port, subject, body)
                except (OSError, smtplib.SMTPException):
                    return
                with lock:
                    accepted.add(subject)

            clients = [threading.Thread(target=client, args=(n,)) for n in range(4)]
            for each in clients:
                each.start()
            # Killed at a moment that varies from round to round: once the
            # mailbox has grown inside an append (a kill that must be cut
            # back), soon after an append has begun (perhaps before anything
            # is written), or at any moment. Only the first aims at the write
            # itself, which a body held in memory makes short.
            kind = round_number % 3
            if kind == 0:
                busy_wait(lambda: appending(box_path, pending), clients)
            elif kind == 1:
                busy_wait(lambda: os.path.exists(pending), clients)
                time.sleep(random.uniform(0, 0.003))
            else:
                time.sleep(random.uniform(0.05, 0.6))
            host.process.send_signal(signal.SIGKILL)
            host.process.wait(timeout=WAIT_SECONDS)
            for each in clients:
                each.join(WAIT_SECONDS)
            host.stop()
        # The next start cuts back what the last kill left unfinished.
        RunningHost(self.dir).stop()
        found = read_mailbox(self.dir)
        self.assert_whole(expected, found)
        for subject in accepted:
            self.assertEqual(len(found.get(subject, [])), 1, subject)
        self.assertFalse(os.path.exists(pending))
        # Some kill came in the middle of an append, or the test proved
        # nothing; and at least one message got through.
        self.assertGreater(self.dir.log_lines().count(CUT_BACK), 0)
        self.assertTrue(accepted)

    @unittest.skipIf(WIN32, "a file size limit is set on a Linux process")
    def test_append_stopped_by_the_file_size_limit_is_451_and_undone(self):
        host = RunningHost(self.dir)
        try:
            first = body_for("first", 60000)
            send(host.plain_port, "first", first)
            with open(mailbox_path(self.dir), "rb") as box:
                before = box.read()
            pid = host.process.pid
            saved = resource.prlimit(pid, resource.RLIMIT_FSIZE)
            # Room for the spool file, not for the message in the mailbox.
            resource.prlimit(pid, resource.RLIMIT_FSIZE, (len(before) + 2000, saved[1]))
            try:
                with self.assertRaises(smtplib.SMTPDataError) as refused:
                    send(host.plain_port, "second", body_for("second", 20000))
                self.assertEqual(refused.exception.smtp_code, 451)
                self.assertEqual(refused.exception.smtp_error, b"Cannot store the message")
                with open(mailbox_path(self.dir), "rb") as box:
                    self.assertEqual(box.read(), before)
            finally:
                resource.prlimit(pid, resource.RLIMIT_FSIZE, saved)
            third = body_for("third", 20000)
            send(host.plain_port, "third", third)
            self.assertEqual(read_mailbox(self.dir),
                             {"first": [stored_form(first)], "third": [stored_form(third)]})
        finally:
            self.assertEqual(host.stop(), 0)

    @unittest.skipIf(WIN32, "file modes are POSIX")
    def test_mailbox_is_private(self):
        # name, the mailbox's mode before the host starts (None: no mailbox)
        for name, mode in (("new", None), ("left readable by an older host", 0o644)):
            with self.subTest(name):
                if mode is not None:
                    with open(mailbox_path(self.dir), "w"):
                        pass
                    os.chmod(mailbox_path(self.dir), mode)
                host = RunningHost(self.dir)
                try:
                    send(host.plain_port, name, "x\r\n")
                    self.assertEqual(stat.S_IMODE(os.stat(mailbox_path(self.dir)).st_mode), 0o600)
                finally:
                    host.stop()
                os.unlink(mailbox_path(self.dir))


if __name__ == "__main__":
    unittest.main()
