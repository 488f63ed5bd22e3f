"""A generation over an existing store, ended abruptly at each rename, link
(backup) and removal of its commit in turn, or with single calls refused;
then the module is loaded over the store. The store must then be one whole
set, the old one or the new one as the point of the crash decides, with
nothing of the generation left, and the loaded module must serve it.

POSIX: the crash is a SIGKILL that strace injects at the entry of the Nth
rename, link or unlink system call. Win32 (under Wine): the same table,
driven by certgen_tool's fault hook in the store-file layer."""

import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("SECLAYER_BIN", "")
PLATFORM = os.environ.get("SECLAYER_PLATFORM", "posix")
OPENSSL = shutil.which("openssl") or "/usr/bin/openssl"
STRACE = shutil.which("strace")
MODULE_FILE = "seclayer.dll" if PLATFORM == "win32" else "libseclayer.so"

HOST = "mail.example.com"
FIELDS = ["DE", "Bavaria", "Munich", "Example Mail", "IT", HOST, "postmaster@example.com"]
OLD_PASSWORD = "old-secret"
NEW_PASSWORD = "new-secret"
THREE = ["SERVER.CRT", "SERVER.CSR", "SERVER.KEY"]
FAILED_LINE = "SSL:  Error from BIO_write_filename"

# Every rename, backup and removal of a generation over an existing store,
# in order, with the set the store holds after a crash at the entry of that
# call and the next load: "old" up to the rename of the commit record,
# "new" from the first file's rename on.
SEQUENCE = [
    # the repair before the first temporary: nothing to remove
    ("remove", "SERVER.GEN.new", "old"),
    ("remove", "SERVER.CSR.new", "old"),
    ("remove", "SERVER.CSR.old", "old"),
    ("remove", "SERVER.CRT.new", "old"),
    ("remove", "SERVER.CRT.old", "old"),
    ("remove", "SERVER.KEY.new", "old"),
    ("remove", "SERVER.KEY.old", "old"),
    # each temporary's name taken before it is opened
    ("remove", "SERVER.KEY.new", "old"),
    ("remove", "SERVER.CRT.new", "old"),
    ("remove", "SERVER.CSR.new", "old"),
    # backups: second names of the current files
    ("remove", "SERVER.CSR.old", "old"),
    ("backup", "SERVER.CSR.old", "old"),
    ("remove", "SERVER.CRT.old", "old"),
    ("backup", "SERVER.CRT.old", "old"),
    ("remove", "SERVER.KEY.old", "old"),
    ("backup", "SERVER.KEY.old", "old"),
    # the commit record, written under its temporary name and renamed
    ("remove", "SERVER.GEN.new", "old"),
    ("rename", "SERVER.GEN", "old"),
    # the renames: request, certificate, key
    ("rename", "SERVER.CSR", "new"),
    ("rename", "SERVER.CRT", "new"),
    ("rename", "SERVER.KEY", "new"),
    # the backups go once the new files are in place, then the record
    ("remove", "SERVER.CSR.old", "new"),
    ("remove", "SERVER.CRT.old", "new"),
    ("remove", "SERVER.KEY.old", "new"),
    ("remove", "SERVER.GEN", "new"),
    ("remove", "SERVER.LCK", "new"),
]

SYSCALL = {"rename": "rename", "backup": "link", "remove": "unlink"}


def tool(module_dir):
    if PLATFORM == "win32":
        return ["wine", os.path.join(BIN, "certgen_tool.exe")], \
            "Z:" + module_dir.replace("/", "\\") + "\\"
    return [os.path.join(BIN, "certgen_tool")], module_dir + "/"


def run_tool(module_dir, options, arguments, wrapper=()):
    program, directory = tool(module_dir)
    env = dict(os.environ)
    # LeakSanitizer cannot run under ptrace.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return subprocess.run(list(wrapper) + program + list(options) + [directory] + arguments,
                          capture_output=True, text=True, timeout=240, env=env)


def generate(module_dir, password, options=(), wrapper=()):
    return run_tool(module_dir, options, FIELDS + [password], wrapper)


def openssl(*arguments):
    return subprocess.run([OPENSSL, *arguments], capture_output=True, text=True, timeout=60)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def log_lines(module_dir):
    path = os.path.join(module_dir, "host.log")
    if not os.path.exists(path):
        return []
    with open(path, encoding="latin-1") as f:
        return [line.rstrip("\r\n") for line in f if line.strip()]


class StoreCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="kill-points-")
        # One old store, copied into each test's own module directory.
        cls.old_dir = os.path.join(cls.temp.name, "old")
        os.mkdir(cls.old_dir)
        done = generate(cls.old_dir, OLD_PASSWORD)
        assert done.returncode == 0, done.stdout + done.stderr
        cls.old = {name: read(os.path.join(cls.old_dir, "SSL", name)) for name in THREE}

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def setUp(self):
        self.module_dir = tempfile.mkdtemp(prefix="case-", dir=self.temp.name)
        os.mkdir(os.path.join(self.module_dir, "SSL"))
        for name in THREE:
            shutil.copy(os.path.join(self.old_dir, "SSL", name),
                        os.path.join(self.module_dir, "SSL", name))
        shutil.copy(os.path.join(BIN, MODULE_FILE), self.module_dir)

    def tearDown(self):
        shutil.rmtree(self.module_dir, ignore_errors=True)

    def ssl_path(self, name):
        return os.path.join(self.module_dir, "SSL", name)

    def names(self):
        return sorted(os.listdir(os.path.join(self.module_dir, "SSL")))

    def load(self):
        program, directory = tool(self.module_dir)
        done = subprocess.run(program + ["--load", directory], capture_output=True, text=True,
                              timeout=240)
        self.assertEqual(done.returncode, 0, done.stderr)

    def which_set(self):
        """"old" when the three files are the old store byte for byte, "new"
        when they are one other whole set made with the new pass phrase."""
        current = {name: read(self.ssl_path(name)) for name in THREE}
        if current == self.old:
            return "old"
        for name in THREE:
            self.assertNotEqual(current[name], self.old[name], name + " of the old set")
        key = openssl("pkey", "-in", self.ssl_path("SERVER.KEY"), "-passin",
                      "pass:" + NEW_PASSWORD, "-pubout")
        self.assertEqual(key.returncode, 0, key.stderr)
        certificate = openssl("x509", "-in", self.ssl_path("SERVER.CRT"), "-noout", "-pubkey")
        request = openssl("req", "-in", self.ssl_path("SERVER.CSR"), "-noout", "-pubkey")
        self.assertEqual(certificate.stdout, key.stdout)
        self.assertEqual(request.stdout, key.stdout)
        return "new"

    def expect_whole_store_served(self, expected_set):
        self.load()
        self.assertEqual(self.names(), THREE, "nothing of the generation left")
        self.assertEqual(self.which_set(), expected_set)
        password = OLD_PASSWORD if expected_set == "old" else NEW_PASSWORD
        program, directory = tool(self.module_dir)
        served = subprocess.Popen(program + ["--serve", directory, HOST, password],
                                  stdout=subprocess.PIPE, text=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.load_verify_locations(cafile=self.ssl_path("SERVER.CRT"))
        try:
            port = int(served.stdout.readline())
            with socket.create_connection(("127.0.0.1", port), timeout=30) as raw:
                with context.wrap_socket(raw) as tls:
                    self.assertEqual(tls.recv(64), b"220 ready\r\n")
            self.assertEqual(served.wait(timeout=60), 0)
        finally:
            if served.poll() is None:
                served.kill()
                served.wait()
            served.stdout.close()


class KillPoints(StoreCase):
    def test_commit_calls_come_in_order(self):
        done = generate(self.module_dir, NEW_PASSWORD, ["--trace"])
        self.assertEqual(done.returncode, 0, done.stderr)
        calls = [tuple(line.split(" ", 1)) for line in done.stderr.splitlines()
                 if line.split(" ", 1)[0] in SYSCALL]
        self.assertEqual(calls, [(call, name) for call, name, _ in SEQUENCE])

    @unittest.skipIf(PLATFORM == "win32" or not STRACE, "needs strace on POSIX")
    def test_system_calls_come_in_order(self):
        # What the kernel is asked, seen from outside the process.
        trace = os.path.join(self.module_dir, "trace")
        done = generate(self.module_dir, NEW_PASSWORD,
                        wrapper=[STRACE, "-f", "-qq", "-o", trace, "-e",
                                 "trace=rename,link,unlink,renameat,renameat2,linkat,unlinkat"])
        self.assertEqual(done.returncode, 0, done.stderr)
        calls = []
        with open(trace) as f:
            for line in f:
                syscall, rest = line.split("(", 1)
                target = rest.split('"')[-2]
                calls.append((syscall.split()[-1], os.path.basename(target)))
        self.assertEqual(calls, [(SYSCALL[call], name) for call, name, _ in SEQUENCE])

    def test_each_kill_point_leaves_one_whole_store(self):
        counts = {}
        for call, name, expected_set in SEQUENCE:
            counts[call] = counts.get(call, 0) + 1
            n = counts[call]
            with self.subTest(call=call, n=n, name=name):
                self.tearDown()
                self.setUp()
                if PLATFORM == "win32":
                    done = generate(self.module_dir, NEW_PASSWORD,
                                    ["--kill-at", call, str(n)])
                    self.assertEqual(done.returncode, 137, done.stdout + done.stderr)
                else:
                    if not STRACE:
                        self.skipTest("needs strace")
                    done = generate(self.module_dir, NEW_PASSWORD, wrapper=[
                        STRACE, "-f", "-qq", "-o", os.devnull, "-e",
                        "inject=%s:signal=KILL:when=%d" % (SYSCALL[call], n)])
                    # strace ends itself with the signal that ended the generation.
                    self.assertEqual(done.returncode, -9, done.stdout + done.stderr)
                self.assertEqual(done.stdout, "", "killed before it could report")
                self.expect_whole_store_served(expected_set)


# Single calls refused (the Nth rename, backup or removal): the result, the
# one log line, what is left at once, and the set after the next load.
FAILURES = [
    # a backup refused: before the record, nothing happened
    ("backup", "2", "0", [FAILED_LINE], THREE, "old"),
    # the request's rename refused: the record becomes an undo record and
    # the generation is turned back at once
    ("rename", "2", "0", [FAILED_LINE], THREE, "old"),
    # the key's rename refused after request and certificate went in
    ("rename", "4", "0", [FAILED_LINE], THREE, "old"),
    # the certificate's rename refused, then the restore of the request (the
    # only file replaced, so the only rename back): the old request stays as
    # its backup, the undo record beside it, and the next load finishes the
    # restore
    ("rename", "3,5", "0", [FAILED_LINE],
     sorted(THREE + ["SERVER.CSR.old", "SERVER.UND"]), "old"),
    # the certificate's rename refused and the record cannot become an undo
    # record: it stays a commit record, so the generation is made (and
    # reported so, for the wizard keeps the new pass phrase only then); the
    # next load finishes the commit
    ("rename", "3,4", "1", [],
     sorted(THREE + ["SERVER.CRT.new", "SERVER.KEY.new", "SERVER.CSR.old", "SERVER.CRT.old",
                     "SERVER.KEY.old", "SERVER.GEN"]), "new"),
    # the record's removal refused after the commit: made, and the next load
    # removes the record
    ("remove", "18", "1", [], sorted(THREE + ["SERVER.GEN"]), "new"),
]


class RefusedCalls(StoreCase):
    def test_each_refused_call(self):
        for call, at, result, lines, left, expected_set in FAILURES:
            with self.subTest(call=call, at=at):
                self.tearDown()
                self.setUp()
                done = generate(self.module_dir, NEW_PASSWORD, ["--fail-at", call, at])
                self.assertEqual(done.stdout.strip(), result, done.stderr)
                self.assertEqual(log_lines(self.module_dir), lines)
                self.assertEqual(self.names(), left)
                if "SERVER.CSR.old" in left and expected_set == "old":
                    # The last copy of the old request is kept.
                    self.assertEqual(read(self.ssl_path("SERVER.CSR.old")),
                                     self.old["SERVER.CSR"])
                self.expect_whole_store_served(expected_set)


class LiveGeneration(StoreCase):
    """A generation in another process, held up just before its commit
    record, while the module is loaded over the store."""

    def start_held_generation(self, pause_ms):
        program, directory = tool(self.module_dir)
        child = subprocess.Popen(
            program + ["--trace", "--pause-at", "rename", "1", str(pause_ms), directory] + FIELDS
            + [NEW_PASSWORD], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for line in child.stderr:
            if line.strip() == "paused":
                return child
        self.fail("the generation never reached its commit record")

    def timed_load(self):
        started = time.monotonic()
        self.load()
        return time.monotonic() - started

    def finish(self, child):
        out, _ = child.communicate(timeout=120)
        return out.strip()

    def test_load_waits_for_a_live_generation_and_never_undoes_it(self):
        child = self.start_held_generation(2000)
        waited = self.timed_load()
        self.assertEqual(self.finish(child), "1", "the live generation was undone")
        self.assertGreater(waited, 1.0, "the load did not wait for the generation")
        self.expect_whole_store_served("new")

    def test_a_second_generation_waits_for_the_first(self):
        child = self.start_held_generation(2000)
        second = generate(self.module_dir, "third-secret")
        self.assertEqual(second.stdout.strip(), "1", second.stderr)
        self.assertEqual(self.finish(child), "1", "the first generation was undone")
        self.load()
        self.assertEqual(self.names(), THREE)
        # The second one committed last: its pass phrase opens the key.
        key = openssl("pkey", "-in", self.ssl_path("SERVER.KEY"), "-passin", "pass:third-secret",
                      "-noout")
        self.assertEqual(key.returncode, 0, key.stderr)

    def test_past_the_wait_the_load_reads_the_store_as_it_stands(self):
        # Held well past the load's wait, so that a slow load still ends
        # while the generation is live.
        child = self.start_held_generation(15000)
        self.load()
        self.assertIsNone(child.poll(), "the load waited for the generation to end")
        # The live generation's files are left alone, and the store files
        # are still the old set.
        left = self.names()
        self.assertIn("SERVER.KEY.new", left)
        self.assertIn("SERVER.LCK", left)
        self.assertEqual(self.which_set(), "old")
        self.assertEqual(self.finish(child), "1")
        self.expect_whole_store_served("new")


if __name__ == "__main__":
    unittest.main(verbosity=2)
