"""certsetup as an administrator starts it: the host probe and its box
(exit status -1, which POSIX reports as 255), nothing at all over a
complete store, the wizard over an incomplete one whatever the command
line, and the refusals when a library is missing or the module cannot
start."""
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
                              timeout=WAIT_SECONDS)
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
        self.store("SERVER.KEY", "SERVER.CRT")
        for args in ((), ("--help",), ("/install", "anything")):
            with self.subTest(args=args):
                status, stderr, _ = self.run_certsetup(args=args)
                self.assertEqual(status, 0, stderr)
                if not WIN32:
                    self.assertEqual(stderr, "")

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
