"""A profile write killed at each step, and a dead writer's temporary
removed by the next write without touching a live writer's. POSIX only:
strace kills profile_tool, or holds it up, at the entry of a system call."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ.get("SECLAYER_BIN", "")
STRACE = shutil.which("strace")
OLD = b"[SSL]\nHostName=old.example.com\nCityName=Bern\n"
NEW = b"[SSL]\nHostName=new.example.com\nCityName=Bern\n"

# (system call, its number among its kind, the file afterwards): a kill at
# the entry of each step of one write over OLD.
KILL_POINTS = [
    ("openat", "O_TMPFILE", "old"),  # the temporary, made without a name
    ("write", "1", "old"),           # its contents
    ("fsync", "1", "old"),
    ("linkat", "1", "old"),          # its name
    ("rename", "1", "old"),          # in place of the file
    ("fsync", "2", "new"),           # the directory, after the rename
]


def tool(module_dir, steps, wrapper=(), write="write"):
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    arguments = [os.path.join(BIN, "profile_tool"), module_dir + "/"]
    for key, value in steps:
        arguments += [write, key, value.encode().hex()]
    return subprocess.Popen(list(wrapper) + arguments, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)


def strace(*expressions):
    wrapper = [STRACE, "-f", "-qq", "-o", os.devnull]
    for expression in expressions:
        wrapper += ["-e", expression]
    return wrapper


class ProfileCrash(unittest.TestCase):
    def setUp(self):
        self.module_dir = tempfile.mkdtemp(prefix="profile-crash-")
        self.ssl = os.path.join(self.module_dir, "SSL")
        os.mkdir(self.ssl)
        self.write_old()

    def tearDown(self):
        shutil.rmtree(self.module_dir, ignore_errors=True)

    def write_old(self):
        with open(os.path.join(self.ssl, "SSL.INI"), "wb") as f:
            f.write(OLD)

    def profile(self):
        with open(os.path.join(self.ssl, "SSL.INI"), "rb") as f:
            return f.read()

    def temporaries(self):
        return sorted(name for name in os.listdir(self.ssl) if name.startswith(".SSL.INI."))

    def test_a_killed_write_leaves_the_old_or_the_new_file_whole(self):
        for syscall, when, expected in KILL_POINTS:
            with self.subTest(syscall=syscall, when=when):
                self.write_old()
                if when == "O_TMPFILE":
                    # The first openat with O_TMPFILE: strace counts calls,
                    # so it is found by a dry run's count of openat before it.
                    when = str(self.openat_number_of_tmpfile())
                done = tool(self.module_dir, [("HostName", "new.example.com")],
                            strace("inject=%s:signal=KILL:when=%s" % (syscall, when)))
                out, _ = done.communicate(timeout=60)
                self.assertEqual(done.returncode, -9, "not killed")
                self.assertEqual(out, b"")
                self.assertEqual(self.profile(), OLD if expected == "old" else NEW)
                # The next write removes what the dead one left.
                again = tool(self.module_dir, [("CityName", "Basel")])
                self.assertEqual(again.communicate(timeout=60)[0], b"ok\n")
                self.assertEqual(self.temporaries(), [])
                self.assertIn(b"CityName=Basel\n", self.profile())

    def openat_number_of_tmpfile(self):
        trace = os.path.join(self.module_dir, "trace")
        done = tool(self.module_dir, [("StateName", "x")],
                    [STRACE, "-f", "-qq", "-o", trace, "-e", "trace=openat"])
        done.communicate(timeout=60)
        self.write_old()
        with open(trace) as f:
            calls = [line for line in f if "openat(" in line]
        os.remove(trace)
        for number, line in enumerate(calls, 1):
            if "O_TMPFILE" in line:
                return number
        self.fail("no O_TMPFILE open")

    def test_a_live_writers_temporary_is_left_alone(self):
        # The first writer is held up just before its rename, its temporary
        # complete and named; a second writer runs meanwhile, which a loaded
        # machine may take seconds to start. The platform's call alone: the
        # module's writes wait for each other under the store's lock, but
        # another program's need not.
        first = tool(self.module_dir, [("HostName", "new.example.com")],
                     strace("inject=rename:delay_enter=15s:when=1"), write="raw-write")
        deadline = time.monotonic() + 30
        while not self.temporaries() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(len(self.temporaries()), 1, "the first writer never named its temporary")
        second = tool(self.module_dir, [("StateName", "Vaud")], write="raw-write")
        self.assertEqual(second.communicate(timeout=60)[0], b"ok\n")
        self.assertEqual(len(self.temporaries()), 1, "the live writer's temporary was removed")
        self.assertEqual(first.communicate(timeout=60)[0], b"ok\n")
        self.assertEqual(self.temporaries(), [])
        self.assertEqual(self.profile(), NEW)


if __name__ == "__main__":
    if not STRACE:
        print("strace missing: skipped")
        sys.exit(77)
    unittest.main(verbosity=2)
