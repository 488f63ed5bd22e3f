"""The module installed into a host's directory, as an administrator gets
it: by cmake --install from the build tree, and from the package (the
POSIX .tar.gz unpacked with its INSTALL.txt's command, the Win32 .zip's
content). Each holds exactly the module's files; in a directory that the
sample host's component made a host's, certsetup there makes the store
(POSIX through the scripted input, Win32 through real input under Wine),
and the installed sample host serves it to a verifying client."""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peers"))
from peer_support import BIN, WAIT_SECONDS, WIN32, RunningHost  # noqa: E402

BUILD = os.path.dirname(BIN)
if WIN32:
    MODULE_FILES = ["SSL.HLP", "certsetup.exe", "seclayer.dll"]
    HOST_FILES = ["hostbase.dll", "hostctl.dll", "sample_host.exe", "strings.txt"]
    ARCHIVE = "seclayer-1.10-win32.zip"
else:
    MODULE_FILES = ["SSL.HLP", "certsetup", "libseclayer.so", "libwinplat.so"]
    HOST_FILES = ["libhostbase.so", "libhostctl.so", "sample_host", "strings.txt"]
    ARCHIVE = "seclayer-1.10-linux-%s.tar.gz" % os.uname().machine
TOP = ARCHIVE[:-len(".zip")] if WIN32 else ARCHIVE[:-len(".tar.gz")]

# The wizard's pages, filled in as the README's scripted input does (on
# Win32 through the dialog driver).
SCRIPT = """expect dialog SSL_ACTIVATE
click 1
expect dialog SSL_GEN_CERT
set 102 mail.example.test
set 114 postmaster@example.test
set 110 Example Mail Ltd
set 112 Postmasters
set 108 Leeds
set 106 West Yorkshire
set 104 GB
set 117 a long pass phrase
set 118 a long pass phrase
click 1
expect dialog SSL_CERT_DONE
click 1
expect dialog none
"""
SUBJECT = ("subject=C = GB, ST = West Yorkshire, L = Leeds, O = Example Mail Ltd, "
           "OU = Postmasters, CN = mail.example.test, emailAddress = postmaster@example.test")


class Directory:
    def __init__(self, path):
        self.path = path


def install(prefix, component=None):
    command = ["cmake", "--install", BUILD, "--prefix", prefix]
    if component:
        command += ["--component", component]
    subprocess.run(command, check=True, capture_output=True, timeout=WAIT_SECONDS)


class InstallIntoHost(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="install-")
        self.host_dir = os.path.join(self.work, "host")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def make_store(self):
        env = dict(os.environ)
        env.pop("SAMPLE_HOST_DIR", None)
        if WIN32:
            self.make_store_win32()
            return
        script = os.path.join(self.work, "wizard.script")
        with open(script, "w") as out:
            out.write(SCRIPT)
        env["WINPLAT_DIALOG_SCRIPT"] = script
        done = subprocess.run([os.path.join(self.host_dir, "certsetup")], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=WAIT_SECONDS)
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def make_store_win32(self):
        sys.path.insert(0, os.path.join(HERE, "..", "wizard"))
        sys.path.insert(0, os.path.join(HERE, "..", "dialogs"))
        from test_win32_wizard import driver_run
        # The driver stands where certsetup stands and calls what it calls;
        # it is the test's, not the package's. It reads the same script.
        shutil.copy(os.path.join(BIN, "dialog_driver.exe"), self.host_dir)
        status, lines = driver_run(self.host_dir, "InstallCertificate", SCRIPT)
        self.assertEqual(status, 0, "\n".join(lines))
        os.remove(os.path.join(self.host_dir, "dialog_driver.exe"))
        os.remove(os.path.join(self.host_dir, "wizard.script"))
        shutil.rmtree(os.path.join(self.host_dir, "shots"), ignore_errors=True)

    def check_host_directory(self):
        """The store made by certsetup in the host's directory, then served
        by the installed sample host."""
        self.make_store()
        self.assertEqual(sorted(os.listdir(os.path.join(self.host_dir, "SSL"))),
                         ["SERVER.CRT", "SERVER.CSR", "SERVER.KEY", "SSL.INI"])
        # certsetup itself over the store it made: nothing to open, exit 0.
        command = ([] if not WIN32 else ["wine"]) + [
            os.path.join(self.host_dir, MODULE_FILES[1])]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=WAIT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        host = RunningHost(Directory(self.host_dir), bin_dir=self.host_dir)
        try:
            self.assertEqual(host.interface_line, "Sample host:  SSL interface started")
            verify = subprocess.run(
                ["openssl", "s_client", "-verify_return_error", "-CAfile",
                 os.path.join(self.host_dir, "SSL", "SERVER.CRT"), "-connect",
                 "127.0.0.1:%d" % host.implicit_port], input="QUIT\r\n", capture_output=True,
                text=True, timeout=WAIT_SECONDS)
            self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
            self.assertIn(SUBJECT, verify.stdout.splitlines())
        finally:
            host.stop()

    def test_cmake_install_into_a_host_directory(self):
        install(self.host_dir)
        self.assertEqual(sorted(os.listdir(self.host_dir)), MODULE_FILES)
        install(self.host_dir, "sample_host")
        self.assertEqual(sorted(os.listdir(self.host_dir)), sorted(MODULE_FILES + HOST_FILES))
        self.check_host_directory()

    def test_package_unpacked_into_a_host_directory(self):
        subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B",
                        self.work], check=True, capture_output=True, timeout=300)
        archive = os.path.join(self.work, ARCHIVE)
        if WIN32:
            with zipfile.ZipFile(archive) as packed:
                members = packed.namelist()
        else:
            with tarfile.open(archive) as packed:
                members = packed.getnames()
        self.assertEqual(sorted(name for name in members if not name.endswith("/")),
                         sorted("%s/%s" % (TOP, name) for name in MODULE_FILES + ["INSTALL.txt"]))
        install(self.host_dir, "sample_host")
        if WIN32:
            with zipfile.ZipFile(archive) as packed:
                for name in MODULE_FILES:
                    with open(os.path.join(self.host_dir, name), "wb") as out:
                        out.write(packed.read("%s/%s" % (TOP, name)))
        else:
            # INSTALL.txt's own command.
            subprocess.run(["tar", "-xzf", archive, "--strip-components=1", "-C", self.host_dir,
                            "--exclude=INSTALL.txt"], check=True, timeout=WAIT_SECONDS)
        self.assertEqual(sorted(os.listdir(self.host_dir)), sorted(MODULE_FILES + HOST_FILES))
        self.check_host_directory()


if __name__ == "__main__":
    unittest.main()
