"""The TLS profile a scanner sees on both ports of the real sample host
(sslscan, STARTTLS on the plain port, implicit TLS on the other): TLS 1.2
and 1.3 only; no NULL, anonymous, export, RC4 or 3DES suite; no
client-initiated renegotiation; no heartbeat answered; no compression."""
import re
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

from peer_support import HostDirectory, RunningHost

# Suite names (OpenSSL's) that must never be accepted.
FORBIDDEN_SUITE = re.compile(r"NULL|ADH|AECDH|anon|EXP|RC4|DES-CBC3|3DES|\bDES\b|MD5", re.I)


def scan(*target):
    done = subprocess.run(["sslscan", "--no-colour", "--xml=-"] + list(target),
                          capture_output=True, text=True, timeout=180, check=True)
    return ElementTree.fromstring(done.stdout).find("ssltest")


class OutsideProfile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = HostDirectory()
        cls.host = RunningHost(cls.dir)
        address = "127.0.0.1:%d"
        cls.results = {
            "STARTTLS": scan("--starttls-smtp", address % cls.host.plain_port),
            "implicit": scan(address % cls.host.implicit_port),
        }

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.dir.remove()

    def for_each_port(self, check):
        for port, result in self.results.items():
            with self.subTest(port=port):
                self.assertIsNotNone(result, "sslscan reached no TLS")
                check(result)

    def test_only_tls_1_2_and_1_3(self):
        def check(result):
            enabled = {"%s %s" % (p.get("type"), p.get("version"))
                       for p in result.iter("protocol") if p.get("enabled") == "1"}
            self.assertEqual(enabled, {"tls 1.2", "tls 1.3"})
        self.for_each_port(check)

    def test_no_weak_suite_accepted(self):
        def check(result):
            accepted = [c.get("cipher") for c in result.iter("cipher")
                        if c.get("status") in ("accepted", "preferred")]
            versions = {c.get("sslversion") for c in result.iter("cipher")}
            self.assertEqual(versions, {"TLSv1.2", "TLSv1.3"})
            self.assertEqual([s for s in accepted if FORBIDDEN_SUITE.search(s)], [])
            strengths = {c.get("strength") for c in result.iter("cipher")}
            self.assertEqual(strengths - {"strong", "acceptable"}, set())
        self.for_each_port(check)

    def test_no_client_renegotiation_heartbeat_or_compression(self):
        def check(result):
            renegotiation = result.find("renegotiation")
            self.assertIsNotNone(renegotiation)
            self.assertEqual(renegotiation.get("supported"), "0")
            heartbleed = list(result.iter("heartbleed"))
            self.assertTrue(heartbleed)
            self.assertEqual({h.get("vulnerable") for h in heartbleed}, {"0"})
            # sslscan names compression only when the server offers it.
            for compression in result.iter("compression"):
                self.assertEqual(compression.get("supported"), "0")
        self.for_each_port(check)

if __name__ == "__main__":
    unittest.main()
