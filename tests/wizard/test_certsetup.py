"""certsetup as an administrator starts it: the host probe and its box
(exit status -1, which POSIX reports as 255), no window over a complete
store (on POSIX one line saying so), the wizard over an incomplete one
whatever the command line, on POSIX without a terminal a line saying how to
run it without one and --help's usage, and the refusals when a library is
missing or the module cannot start."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
from peer_support import BIN, WAIT_SECONDS, WIN32  # noqa: E402

NO_HOST = "Quillpost or Lumen Relay v3.10 or later must be installed to utilize this SSL module!"
LIBRARIES = (["seclayer.dll", "hostbase.dll", "hostctl.dll"] if WIN32 else
             ["libseclayer.so", "libhostbase.so", "libhostctl.so"])
PROGRAM = "certsetup.exe" if WIN32 else "certsetup"


class Certsetup(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="certsetup-")
        for name in LIBRARIES + [PROGRAM, "strings.txt", "SSL.HLP"]:
            shutil.copy(os.path.join(BIN, name), self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_certsetup(self, script=None, args=(), env_extra=None):
        env = dict(os.environ)
        env["SAMPLE_HOST_DIR"] = self.dir
        env.update(env_extra or {})
        transcript = os.path.join(self.dir, "transcript")
        if script is not None:
            path = os.path.join(self.dir, "script")
            with open(path, "w") as out:
                out.write(script)
            env["WINPLAT_DIALOG_SCRIPT"] = path
            env["WINPLAT_DIALOG_TRANSCRIPT"] = transcript
        command = ([] if not WIN32 else ["wine"]) + [os.path.join(self.dir, PROGRAM)] + list(args)
        done = subprocess.run(command, capture_output=True, text=True, env=env,
                              stdin=subprocess.DEVNULL, timeout=WAIT_SECONDS)
        self.stdout = done.stdout
        shown = ""
        if os.path.exists(transcript):
            with open(transcript) as text:
                shown = text.read()
        return done.returncode, done.stderr, shown

    def store(self, *names):
        os.makedirs(os.path.join(self.dir, "SSL"), exist_ok=True)
        for name in names:
            with open(os.path.join(self.dir, "SSL", name), "w") as out:
                out.write("x\n")

    def set_probe_empty(self):
        path = os.path.join(self.dir, "strings.txt")
        with open(path) as table:
            lines = [line for line in table.read().splitlines() if not line.startswith("4518=")]
        with open(path, "w") as table:
            table.write("\n".join(lines + ["4518="]) + "\n")

    def test_complete_store_opens_nothing_and_exits_0(self):
        # Win32 takes --help as any other argument: it has no usage to show.
        for files, args in ((("SERVER.KEY", "SERVER.CRT"), ()),
                            (("SERVER.KEY", "SERVER.CA"), ("/install", "anything")),
                            (("SERVER.KEY", "SERVER.CRT"), ("--help",) if WIN32 else ("-h",))):
            with self.subTest(files=files, args=args):
                shutil.rmtree(os.path.join(self.dir, "SSL"), ignore_errors=True)
                self.store(*files)
                status, stderr, _ = self.run_certsetup(args=args)
                self.assertEqual(status, 0, stderr)
                if not WIN32:
                    self.assertEqual(stderr, "")
                    self.assertEqual(self.stdout, (
                        "certsetup: a key and a certificate are installed in %s/SSL; to "
                        "replace them, use the host's configuration: sample_host configure "
                        "--dir %s\n") % (self.dir, self.dir))

    @unittest.skipIf(WIN32, "Win32 shows the wizard's windows; no terminal is needed")
    def test_no_terminal_says_how_to_run_without_one(self):
        self.store("SERVER.KEY")
        status, stderr, _ = self.run_certsetup()
        self.assertEqual(status, 0)
        self.assertEqual(stderr, (
            "certsetup: the certificate wizard needs a terminal (standard input is not a "
            "terminal); without one, name a script of its pages in WINPLAT_DIALOG_SCRIPT "
            "(README: \"certsetup without a terminal\")\n"))
        self.assertEqual(self.stdout, "")
        self.assertEqual(os.listdir(os.path.join(self.dir, "SSL")), ["SERVER.KEY"])

    @unittest.skipIf(WIN32, "Win32's certsetup has no options, and no console to print to")
    def test_help_prints_the_usage_and_the_exit_statuses(self):
        # Before any library is loaded: a broken directory still gets it.
        os.remove(os.path.join(self.dir, "libseclayer.so"))
        status, stderr, _ = self.run_certsetup(args=("extra", "--help"))
        self.assertEqual((status, stderr), (0, ""))
        self.assertEqual(self.stdout.splitlines(), [
            "usage: certsetup [--help]",
            "Opens the SSL module's certificate wizard in this terminal when the store",
            "SSL/ beside the module in certsetup's directory lacks a key or a",
            "certificate; otherwise it says so and opens nothing. The host's",
            "libhostbase.so and libhostctl.so must be in that directory too. Other",
            "arguments are ignored. Without a terminal, WINPLAT_DIALOG_SCRIPT names a",
            "script of the wizard's pages (README: \"certsetup without a terminal\").",
            "Exit status:",
            "  0    the wizard has closed, a certificate made or not, or it did not open",
            "  255  no host of version 3.10 or later is installed (after the \"Error\" box)",
            "  127  a library is missing or cannot be loaded, or the module's start-up",
            "       failed"])

    @unittest.skipIf(WIN32, "the scripted input is the POSIX dialog manager's")
    def test_no_host_shows_only_the_box_and_exits_minus_1(self):
        self.set_probe_empty()
        status, stderr, shown = self.run_certsetup(
            "expect dialog MessageBox\ndump box\nkey Enter\nexpect dialog none\n")
        self.assertEqual(status, 255, stderr)
        self.assertEqual(stderr, "")
        self.assertIn("Quillpost or Lumen Relay v3.10 or later must be installed to", shown)
        self.assertIn("MessageBox \"Error\"", shown)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "SSL")))

    @unittest.skipIf(WIN32, "the scripted input is the POSIX dialog manager's")
    def test_incomplete_store_opens_the_wizard_and_exits_0_either_way(self):
        self.store("SERVER.CRT")
        for args in ((), ("extra", "--words")):
            with self.subTest(args=args):
                status, stderr, _ = self.run_certsetup(
                    "expect dialog SSL_ACTIVATE\nexpect depth 1\nclick 2\nexpect dialog none\n",
                    args)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(stderr, "")

    def test_missing_library_refuses_to_start(self):
        for missing in LIBRARIES:
            with self.subTest(missing=missing):
                shutil.copy(os.path.join(BIN, missing), self.dir)
                os.remove(os.path.join(self.dir, missing))
                status, stderr, _ = self.run_certsetup()
                self.assertNotEqual(status, 0)
                if not WIN32:
                    self.assertEqual(status, 127)
                    self.assertEqual(stderr, "certsetup: cannot start: %s is missing or cannot "
                                     "be loaded\n" % os.path.join(self.dir, missing))
                shutil.copy(os.path.join(BIN, missing), self.dir)

    @unittest.skipIf(WIN32, "OpenSSL's configuration is not read by the Win32 module")
    def test_failed_module_start_up_refuses_to_start(self):
        conf = os.path.join(BIN, "startup_fixtures", "unsatisfiable.cnf")
        status, stderr, _ = self.run_certsetup(env_extra={"OPENSSL_CONF": conf})
        self.assertEqual(status, 127)
        self.assertEqual(stderr, "certsetup: cannot start: the start-up of %s failed\n"
                         % os.path.join(self.dir, "libseclayer.so"))


if __name__ == "__main__":
    unittest.main()
