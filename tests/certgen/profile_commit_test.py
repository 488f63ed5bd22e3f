"""The wizard's generation (the profile's HostName and ProfileData
committed with the key), with a new host name and pass phrase over a store
whose profile opens the old key, ended abruptly at each rename, backup and
removal of its commit in turn, or with single calls refused; then the
module is loaded over the store. The profile's pass phrase must open the
key in the store, and key, certificate and request must be one set.

POSIX: strace kills at the entry of the Nth rename, link or unlink; Win32
(under Wine): certgen_tool's hook in the store-file layer."""

import os
import sys
import unittest

from kill_points_test import (FIELDS, HOST, NEW_PASSWORD, OLD_PASSWORD, PLATFORM, STRACE,
                              SYSCALL, THREE, StoreCase, generate, openssl, run_tool)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
from peer_support import scramble  # noqa: E402

NEW_HOST = "new.example.com"


class ProfileCommit(StoreCase):
    def setUp(self):
        super().setUp()
        with open(self.ssl_path("SSL.INI"), "w", newline="") as ini:
            ini.write("[SSL]\r\nHostName=%s\r\nCityName=Munich\r\nProfileData=%s\r\n"
                      % (HOST, scramble(HOST, OLD_PASSWORD)))

    def wizard_generation(self, options=(), wrapper=()):
        fields = list(FIELDS)
        fields[5] = NEW_HOST
        return run_tool(self.module_dir, ["--profile"] + list(options), fields + [NEW_PASSWORD],
                        wrapper)

    def profile(self):
        values = {}
        with open(self.ssl_path("SSL.INI"), encoding="latin-1") as ini:
            for line in ini.read().splitlines():
                if "=" in line:
                    key, value = line.split("=", 1)
                    values[key] = value
        return values

    def expect_profile_opens_the_key(self):
        self.load()
        # Nothing of the generation is left. A profile write killed before
        # its rename leaves its own temporary (".SSL.INI.new.XXXXXX" beside
        # the profile's copy), which the next write of that copy removes.
        left = [name for name in self.names() if not name.startswith(".SSL.INI.")]
        self.assertEqual(left, sorted(THREE + ["SSL.INI"]), "nothing of ours left")
        values = self.profile()
        self.assertEqual(values["CityName"], "Munich", "the other keys are kept")
        expected = self.which_set()
        host, password = (HOST, OLD_PASSWORD) if expected == "old" else (NEW_HOST, NEW_PASSWORD)
        self.assertEqual((values["HostName"], values["ProfileData"]),
                         (host, scramble(host, password)), "profile of the other set")
        key = openssl("pkey", "-in", self.ssl_path("SERVER.KEY"), "-passin",
                      "pass:" + password, "-noout")
        self.assertEqual(key.returncode, 0, key.stderr)
        return expected

    def test_generation_commits_the_profile_with_the_key(self):
        done = self.wizard_generation()
        self.assertEqual(done.stdout.strip(), "1", done.stderr)
        self.assertEqual(self.expect_profile_opens_the_key(), "new")

    def test_each_kill_point_leaves_a_profile_that_opens_the_key(self):
        done = self.wizard_generation(["--trace"])
        calls = [line.split(" ", 1) for line in done.stderr.splitlines()
                 if line.split(" ", 1)[0] in SYSCALL]
        self.assertIn(["rename", "SSL.INI"], calls)
        if PLATFORM != "win32" and STRACE:
            # The system calls themselves: the profile's own writes into its
            # temporary rename as well.
            calls = self.traced_calls()
        counts = {}
        seen = set()
        for call, name in calls:
            counts[call] = counts.get(call, 0) + 1
            n = counts[call]
            with self.subTest(call=call, n=n, name=name):
                self.tearDown()
                self.setUp()
                if PLATFORM == "win32":
                    done = self.wizard_generation(["--kill-at", call, str(n)])
                    self.assertEqual(done.returncode, 137, done.stdout + done.stderr)
                else:
                    if not STRACE:
                        self.skipTest("needs strace")
                    done = self.wizard_generation(wrapper=[
                        STRACE, "-f", "-qq", "-o", os.devnull, "-e",
                        "inject=%s:signal=KILL:when=%d" % (SYSCALL[call], n)])
                    self.assertEqual(done.returncode, -9, done.stdout + done.stderr)
                seen.add(self.expect_profile_opens_the_key())
        self.assertEqual(seen, {"old", "new"})

    def traced_calls(self):
        self.tearDown()
        self.setUp()
        trace = os.path.join(self.temp.name, "trace-%d" % os.getpid())
        done = self.wizard_generation(wrapper=[STRACE, "-f", "-qq", "-o", trace, "-e",
                                               "trace=rename,link,unlink"])
        self.assertEqual(done.returncode, 0, done.stderr)
        kinds = {syscall: call for call, syscall in SYSCALL.items()}
        calls = []
        with open(trace) as f:
            for line in f:
                syscall, rest = line.split("(", 1)
                calls.append([kinds[syscall.split()[-1]], os.path.basename(rest.split('"')[-2])])
        os.remove(trace)
        return calls

    def test_refused_renames_keep_the_old_profile(self):
        # The profile's own rename refused, the last of the commit's renames.
        for at in ("5", "2"):
            with self.subTest(at=at):
                self.tearDown()
                self.setUp()
                done = self.wizard_generation(["--fail-at", "rename", at])
                self.assertEqual(done.stdout.strip(), "0", done.stderr)
                self.assertEqual(self.expect_profile_opens_the_key(), "old")


if __name__ == "__main__":
    unittest.main(verbosity=2)
