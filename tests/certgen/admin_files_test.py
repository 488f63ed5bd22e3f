"""An administrator's own files in SSL/ beside the store files, some under
the very names a generation uses for its temporaries and backups
(SERVER.KEY.old, SERVER.CRT.new): byte for byte as they were after loads,
generations, generations killed at each of their calls, and refused calls
with the repairs that follow. The generation takes names of its own where
they are taken, and still leaves one whole store.

POSIX: strace kills at the entry of the Nth rename, link or unlink; Win32
(under Wine): certgen_tool's hook in the store-file layer."""

import os
import unittest

from kill_points_test import (NEW_PASSWORD, PLATFORM, STRACE, SYSCALL, THREE, StoreCase,
                              generate, read)

ADMIN = {
    "SERVER.KEY.old": b"-----BEGIN RSA PRIVATE KEY-----\nthe administrator's backup\n",
    "SERVER.CRT.new": b"-----BEGIN CERTIFICATE-----\nstaged by hand\n",
    "SERVER.CA.bak": b"an authority's certificate, kept\n",
    "notes.txt": b"renewed 2024-05-01\r\n",
}

# Refused calls: a backup, the first file's rename, a later rename with the
# restore refused as well, the record's removal after the commit.
REFUSED = [("backup", "2"), ("rename", "2"), ("rename", "3,5"), ("remove", "18")]


class AdministratorFiles(StoreCase):
    def setUp(self):
        super().setUp()
        for name, data in ADMIN.items():
            with open(self.ssl_path(name), "wb") as f:
                f.write(data)

    def expect_admin_files_and_one_store(self):
        self.load()
        for name, data in ADMIN.items():
            self.assertEqual(read(self.ssl_path(name)), data, name)
        self.assertEqual(self.names(), sorted(THREE + list(ADMIN)), "nothing of ours left")
        self.which_set()

    def calls(self):
        done = generate(self.module_dir, NEW_PASSWORD, ["--trace"])
        self.assertEqual(done.returncode, 0, done.stderr)
        return [line.split(" ", 1) for line in done.stderr.splitlines()
                if line.split(" ", 1)[0] in SYSCALL]

    def test_a_generation_and_a_load_leave_them_alone(self):
        calls = self.calls()
        # Its own names where the administrator's are taken.
        touched = {name for _, name in calls}
        self.assertNotIn("SERVER.CA.bak", touched)
        self.assertNotIn("notes.txt", touched)
        self.assertNotIn(("backup", "SERVER.KEY.old"), [tuple(c) for c in calls])
        self.expect_admin_files_and_one_store()
        self.assertEqual(self.which_set(), "new")

    def test_each_kill_point_leaves_them_alone(self):
        calls = self.calls()
        counts = {}
        for call, name in calls:
            counts[call] = counts.get(call, 0) + 1
            n = counts[call]
            with self.subTest(call=call, n=n, name=name):
                self.tearDown()
                self.setUp()
                if PLATFORM == "win32":
                    done = generate(self.module_dir, NEW_PASSWORD, ["--kill-at", call, str(n)])
                    self.assertEqual(done.returncode, 137, done.stdout + done.stderr)
                else:
                    if not STRACE:
                        self.skipTest("needs strace")
                    done = generate(self.module_dir, NEW_PASSWORD, wrapper=[
                        STRACE, "-f", "-qq", "-o", os.devnull, "-e",
                        "inject=%s:signal=KILL:when=%d" % (SYSCALL[call], n)])
                    self.assertEqual(done.returncode, -9, done.stdout + done.stderr)
                self.expect_admin_files_and_one_store()

    def test_refused_calls_and_their_repair_leave_them_alone(self):
        for call, at in REFUSED:
            with self.subTest(call=call, at=at):
                self.tearDown()
                self.setUp()
                generate(self.module_dir, NEW_PASSWORD, ["--fail-at", call, at])
                for name, data in ADMIN.items():
                    self.assertEqual(read(self.ssl_path(name)), data, name)
                self.expect_admin_files_and_one_store()


if __name__ == "__main__":
    unittest.main(verbosity=2)
