"""The Win32 module and OpenSSL's configuration file: seclayer.dll names no
folder of the machine it was built on, and start-up opens no openssl.cnf
wherever one is planted, even one that makes start-up fail when read. The
sample host runs under Wine with its file trace, which shows every file
the process opens. Win32 build only.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
from peer_support import BIN, INTERFACE_STARTED, WAIT_SECONDS, host_command, make_store  # noqa

OPENSSL_PREFIX = os.environ["SECLAYER_OPENSSL_PREFIX"]
BUILD_FOLDERS = [OPENSSL_PREFIX, os.environ["SECLAYER_SOURCE_DIR"],
                 os.environ["SECLAYER_BINARY_DIR"], "/var/cache/seclayer", "/tmp/"]
ADMIN_FOLDER = "C:/Program Files/Common Files/SSL"
DRIVE_C = os.path.join(os.environ["WINEPREFIX"], "drive_c")
CONTEXT_FAILED = "SSL Support failed, SSL_CTX_new failed"
# Default properties that no provider meets: read, it leaves OpenSSL without
# a single cipher, so that no context can be made.
UNSATISFIABLE = """openssl_conf = openssl_init

[openssl_init]
alg_section = algorithm_sect

[algorithm_sect]
default_properties = fips=yes
"""


def windows_path(path):
    """A path under the Wine prefix's drive_c as Windows names it."""
    return "C:\\" + os.path.relpath(path, DRIVE_C).replace("/", "\\")


class DllNamesNoBuildFolder(unittest.TestCase):
    def test_no_build_folder_and_the_admin_folder(self):
        with open(os.path.join(BIN, "seclayer.dll"), "rb") as dll:
            data = dll.read()
        for folder in BUILD_FOLDERS:
            for form in (folder.encode(), folder.encode("utf-16-le")):
                with self.subTest(folder=folder, form=form[:8]):
                    self.assertFalse(form in data, "%r is in seclayer.dll" % form)
        # OPENSSLDIR as OpenSSL reports it: the folder itself, ending the text.
        self.assertTrue(b"C:/Program Files/Common Files/SSL\0" in data,
                        "seclayer.dll does not name the admin folder")


class PlantedConfigurationNeverOpened(unittest.TestCase):
    """Each case plants the configuration at one place where OpenSSL looks
    for it, then starts the sample host with its current directory on C:, so
    that a folder without a drive letter (as the build's default folder is)
    names a folder on C:."""

    def setUp(self):
        self.made = []
        self.host_dir = tempfile.mkdtemp(prefix="seclayer-config-", dir=DRIVE_C)
        self.made.append(self.host_dir)
        shutil.copy(os.path.join(BIN, "strings.txt"), self.host_dir)
        shutil.copy(os.path.join(BIN, "seclayer.dll"), self.host_dir)
        make_store(self.host_dir)

    def tearDown(self):
        for path in reversed(self.made):
            if os.path.isdir(path):
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.exists(path):
                os.remove(path)

    def plant(self, folder):
        """Writes folder/openssl.cnf, a folder under drive_c; all it makes
        is removed afterwards."""
        missing = folder
        while not os.path.exists(os.path.dirname(missing)):
            missing = os.path.dirname(missing)
        if not os.path.exists(missing):
            self.made.append(missing)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "openssl.cnf")
        with open(path, "w") as cnf:
            cnf.write(UNSATISFIABLE)
        self.made.append(path)
        return path

    def run_host(self, extra_env):
        env = dict(os.environ, WINEDEBUG="trace+file", **extra_env)
        args = ["--dir", windows_path(self.host_dir), "--plain-port", "0", "--implicit-port", "0",
                "--stop-on-stdin-close", "--grace", "0"]
        return subprocess.run(host_command(args), input="", capture_output=True, text=True,
                              errors="replace", env=env, cwd=self.host_dir, timeout=WAIT_SECONDS)

    def log_lines(self):
        try:
            with open(os.path.join(self.host_dir, "host.log"), encoding="latin-1") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def test_start_up_unaffected(self):
        cases = [
            ("the build's default folder", lambda: self.plant(
                os.path.join(DRIVE_C, OPENSSL_PREFIX.lstrip("/"), "ssl")), False),
            ("the admin folder", lambda: self.plant(
                os.path.join(DRIVE_C, "Program Files", "Common Files", "SSL")), False),
            ("OPENSSL_CONF", lambda: self.plant(os.path.join(self.host_dir, "conf")), True),
        ]
        for name, plant, by_variable in cases:
            with self.subTest(name):
                path = plant()
                try:
                    done = self.run_host({"OPENSSL_CONF": windows_path(path)}
                                         if by_variable else {})
                finally:
                    os.remove(path)
                    self.made.remove(path)
                self.assertIn(INTERFACE_STARTED, done.stdout.splitlines(), (done.returncode, done.stdout, [l for l in done.stderr.splitlines() if ":trace:" not in l][-20:]))
                self.assertNotIn(CONTEXT_FAILED, self.log_lines())
                # The trace sees the module's own files, so it would see this.
                self.assertIn("\\\\SSL\\\\SERVER.KEY", done.stderr)
                self.assertNotIn("openssl.cnf", done.stderr.lower())


if __name__ == "__main__":
    unittest.main()
