"""The wizard's generation, reached through QPIConfigure's menu with a new
host name and pass phrase typed over the stored ones, killed at each of its
calls that change the store (every rename, link, removal and write, the
profile's included). After each, the next load serves TLS to a verifying
client, the profile's pass phrase opens the key in the store, and key,
certificate and request are one set: the old one or the new one, nothing
between. POSIX: strace kills the sample host's configure action at the
entry of the Nth call of one kind."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
from peer_support import (BIN, HOST_NAME, INTERFACE_STARTED, PASS_PHRASE, WAIT_SECONDS,  # noqa
                          WIN32, HostDirectory, RunningHost, scramble)

STRACE = shutil.which("strace")
NEW_HOST = "new.example.test"
NEW_PASS = "new pass phrase"
CALLS = ["rename", "link", "linkat", "unlink", "write"]
STORE_FILES = ["SERVER.CRT", "SERVER.CSR", "SERVER.KEY", "SSL.INI"]

SCRIPT = "\n".join([
    "expect dialog SSL_CONFIG", "click 105", "expect dialog SSL_NEW_CERT", "click 6",
    "expect dialog SSL_ACTIVATE", "click 1", "expect dialog SSL_GEN_CERT", "expect focus 102",
    "key Backspace 40", "type " + NEW_HOST, "key Tab", "type postmaster@example.test",
    "key Tab", "type Example Ltd", "key Tab", "key Tab", "key Tab", "key Tab", "type GB",
    "key Tab", "key Backspace 40", "type " + NEW_PASS, "key Tab", "key Backspace 40",
    "type " + NEW_PASS, "click 1", "expect dialog SSL_CERT_DONE", "click 1",
    "expect dialog none", ""])


def openssl(*arguments):
    return subprocess.run(["openssl", *arguments], capture_output=True, text=True,
                          timeout=WAIT_SECONDS)


def profile(directory):
    values = {}
    with open(os.path.join(directory, "SSL", "SSL.INI"), encoding="latin-1") as ini:
        for line in ini.read().splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
    return values


@unittest.skipIf(WIN32 or not STRACE, "strace on POSIX")
class WizardKillPoints(unittest.TestCase):
    def setUp(self):
        self.directory = HostDirectory()
        self.ssl = os.path.join(self.directory.path, "SSL")
        self.script = os.path.join(self.directory.path, "script")
        with open(self.script, "w") as out:
            out.write(SCRIPT)

    def tearDown(self):
        self.directory.remove()

    def configure(self, wrapper=()):
        env = dict(os.environ)
        env["WINPLAT_DIALOG_SCRIPT"] = self.script
        env["WINPLAT_DIALOG_TRANSCRIPT"] = os.path.join(self.directory.path, "transcript")
        # LeakSanitizer cannot run under ptrace.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        return subprocess.run(list(wrapper) + [os.path.join(BIN, "sample_host"), "configure",
                                               "--dir", self.directory.path],
                              capture_output=True, text=True, timeout=WAIT_SECONDS, env=env)

    def count_calls(self):
        trace = os.path.join(self.directory.path, "trace")
        done = self.configure([STRACE, "-f", "-qq", "-o", trace, "-e",
                               "trace=" + ",".join(CALLS)])
        self.assertEqual(done.returncode, 0, done.stderr)
        counts = dict.fromkeys(CALLS, 0)
        with open(trace) as f:
            for line in f:
                name = line.split("(", 1)[0].split()[-1]
                if name in counts:
                    counts[name] += 1
        return counts

    def which_set(self):
        """"old" or "new": the pass phrase in the profile, which must open
        the key, whose public key certificate and request must carry."""
        values = profile(self.directory.path)
        host = values.get("HostName", "")
        sets = {"old": (HOST_NAME, PASS_PHRASE), "new": (NEW_HOST, NEW_PASS)}
        found = [name for name, (name_host, phrase) in sets.items()
                 if host == name_host and values.get("ProfileData") == scramble(host, phrase)]
        self.assertEqual(len(found), 1, "profile %r unlocks neither key" % values)
        phrase = sets[found[0]][1]
        key = openssl("pkey", "-in", os.path.join(self.ssl, "SERVER.KEY"), "-passin",
                      "pass:" + phrase, "-pubout")
        self.assertEqual(key.returncode, 0, "the profile's pass phrase does not open the key")
        certificate = openssl("x509", "-in", os.path.join(self.ssl, "SERVER.CRT"), "-noout",
                              "-pubkey")
        self.assertEqual(certificate.stdout, key.stdout, "certificate of another key")
        if found[0] == "new":
            request = openssl("req", "-in", os.path.join(self.ssl, "SERVER.CSR"), "-noout",
                              "-pubkey")
            self.assertEqual(request.stdout, key.stdout, "request of another key")
        return found[0]

    def expect_served(self):
        host = RunningHost(self.directory)
        try:
            self.assertEqual(host.interface_line, INTERFACE_STARTED)
            done = subprocess.run(
                ["openssl", "s_client", "-verify_return_error", "-CAfile",
                 os.path.join(self.ssl, "SERVER.CRT"), "-connect",
                 "127.0.0.1:%d" % host.implicit_port], input="QUIT\r\n",
                capture_output=True, text=True, timeout=WAIT_SECONDS)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        finally:
            host.stop()

    def test_each_kill_point_leaves_a_profile_that_opens_the_key(self):
        counts = self.count_calls()
        self.assertEqual(self.which_set(), "new")
        seen = set()
        for call in CALLS:
            for n in range(1, counts[call] + 1):
                with self.subTest(call=call, n=n):
                    self.tearDown()
                    self.setUp()
                    done = self.configure([STRACE, "-f", "-qq", "-o", os.devnull, "-e",
                                           "inject=%s:signal=KILL:when=%d" % (call, n)])
                    self.assertEqual(done.returncode, -9, done.stdout + done.stderr)
                    self.expect_served()
                    seen.add(self.which_set())
                    # Nothing of the generation is left. A profile write
                    # killed before its rename leaves its own temporary
                    # (".SSL.INI.XXXXXX"), which the next write removes.
                    left = [name for name in os.listdir(self.ssl) if not name.startswith(".")]
                    self.assertEqual(sorted(left), STORE_FILES
                                     if os.path.exists(os.path.join(self.ssl, "SERVER.CSR"))
                                     else [n for n in STORE_FILES if n != "SERVER.CSR"])
        # The kill points reach both sides of the commit.
        self.assertEqual(seen, {"old", "new"})


if __name__ == "__main__":
    unittest.main(verbosity=2)
