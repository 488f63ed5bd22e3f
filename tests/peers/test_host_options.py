"""The sample host's limits as its command line sets them, seen by a real
SMTP client: the message size limit that --max-message-bytes raises or
lowers, in the EHLO reply, in MAIL's SIZE check and at the end of DATA."""
import subprocess
import unittest

from peer_support import (WAIT_SECONDS, HostDirectory, RunningHost, host_command, native_path,
                          smtp_client)

LIMIT = 4000  # bytes, as the host counts them: the stored body


def message(subject, body_bytes):
    line = "x" * 70 + "\r\n"
    body = line * (body_bytes // len(line))
    return "Subject: %s\r\n\r\n%s" % (subject, body)


class MessageSizeLimit(unittest.TestCase):
    def run_host(self, extra):
        directory = HostDirectory()
        host = RunningHost(directory, extra)
        self.addCleanup(directory.remove)
        self.addCleanup(host.stop)
        return directory, host

    def test_limit_follows_the_option(self):
        cases = [
            # (options, limit announced, body that fits, body that does not)
            ([], 10 * 1024 * 1024, 1000, None),
            (["--max-message-bytes", str(LIMIT)], LIMIT, LIMIT // 2, LIMIT * 2),
            (["--max-message-bytes", str(64 << 20)], 64 << 20, 11 << 20, None),
        ]
        for extra, limit, fits, too_big in cases:
            with self.subTest(extra=extra):
                directory, host = self.run_host(extra)
                with smtp_client(host.plain_port) as smtp:
                    smtp.ehlo("options.example.test")
                    self.assertEqual(smtp.esmtp_features.get("size"), str(limit))
                    smtp.sendmail("a@example.test", ["b@example.test"], message("fits", fits))
                    if too_big is not None:
                        # Undeclared: refused once the data is in.
                        self.assertEqual(smtp.mail("a@example.test")[0], 250)
                        self.assertEqual(smtp.rcpt("b@example.test")[0], 250)
                        self.assertEqual(smtp.data(message("too big", too_big))[0], 552)
                        # Declared ahead: refused at MAIL already.
                        code, _ = smtp.mail("a@example.test", ["SIZE=%d" % (limit + 1)])
                        self.assertEqual(code, 552)
                self.assertIsNotNone(directory.wait_message("fits"))
                self.assertEqual([m["Subject"] for m in directory.messages()], ["fits"])

    def test_bad_values_are_refused(self):
        directory = HostDirectory()
        self.addCleanup(directory.remove)
        for value in ("0", "-5", "ten", "12x", "99999999999999999999"):
            with self.subTest(value=value):
                result = subprocess.run(
                    host_command(["--dir", native_path(directory.path), "--plain-port", "0",
                                  "--implicit-port", "0", "--max-message-bytes", value]),
                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                    timeout=WAIT_SECONDS)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn("--max-message-bytes", result.stderr)

if __name__ == "__main__":
    unittest.main()
