"""The wizard under Wine and Xvfb, driven by the dialog driver with real
input: the first run of a new store with a screenshot of each page, the
store it leaves served by the sample host to a verifying client, the
longest pass phrase the password fields take unlocking the key at the next
start-up, and the Part's edge cases as scenario rows (expected dialog,
keys, message box, focus, result, profile)."""
import os
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peers"))
sys.path.insert(0, os.path.join(HERE, "..", "dialogs"))
from peer_support import (BIN, WAIT_SECONDS, WIN32, HostDirectory, RunningHost,  # noqa: E402
                          native_path)

SHOTS = os.environ.get("WIZARD_SCREENS", os.path.join(BIN, "wizard_screens"))

GENERATION_FAILED_BOX = ("The server certificate could not be generated. The reason is in the "
                         "mail server's log.")
INTERFACE_NOT_STARTED = "Sample host:  SSL interface not started"
NO_HOST_BOX = ("Quillpost or Lumen Relay v3.10 or later must be installed to utilize this "
               "SSL module!")
CAPTION = "SSL/TLS Interface (v1.10 [Not for Export])"



def driver_run(directory, entry, script, shots=None):
    """Runs the driver from the directory (its module, hostbase and hostctl
    are the directory's copies) on the script; (status, output lines)."""
    import run_dialog_driver
    path = os.path.join(directory, "wizard.script")
    with open(path, "w") as out:
        out.write(script)
    os.environ["SECLAYER_BIN"] = directory
    try:
        with open(os.devnull, "w") as quiet:
            return run_dialog_driver.run(["--call", entry, native_path(path)],
                                         shots or os.path.join(directory, "shots"), 120,
                                         out=quiet)
    finally:
        os.environ["SECLAYER_BIN"] = BIN


def fill_page(host_name, password, again=None):
    return "\n".join([
        "expect SSL_GEN_CERT", "focus 102", "type 102 " + host_name, "key TAB",
        "type 114 postmaster@example.test", "key TAB", "type 110 Example Mail Ltd", "key TAB",
        "type 112 Postmasters", "key TAB", "type 108 Leeds", "key TAB",
        "type 106 West Yorkshire", "key TAB", "type 104 GB", "key TAB",
        "type 117 " + password, "key TAB", "type 118 " + (password if again is None else again),
        ""])


def profile_lines(directory):
    try:
        with open(os.path.join(directory, "SSL", "SSL.INI"), encoding="latin-1") as ini:
            return ini.read().splitlines()
    except FileNotFoundError:
        return []


def served_subject(directory):
    """Starts the sample host over the directory's store; the verifying
    client's result and the certificate subject."""
    host = RunningHost(directory)
    try:
        done = subprocess.run(
            ["openssl", "s_client", "-verify_return_error", "-CAfile",
             os.path.join(directory.path, "SSL", "SERVER.CRT"), "-connect",
             "127.0.0.1:%d" % host.implicit_port], input="QUIT\r\n", capture_output=True,
            text=True, timeout=WAIT_SECONDS)
        return (host.interface_line, done.returncode,
                [line for line in done.stdout.splitlines() if line.startswith("subject=")])
    finally:
        host.stop()


@unittest.skipUnless(WIN32, "the Win32 build's wizard")
class Win32Wizard(unittest.TestCase):
    def setUp(self):
        self.dir = HostDirectory(with_store=False)
        for name in ("dialog_driver.exe", "hostbase.dll", "hostctl.dll", "SSL.HLP"):
            shutil.copy(os.path.join(BIN, name), self.dir.path)

    def tearDown(self):
        self.dir.remove()

    def test_first_run_with_a_picture_of_each_page(self):
        script = "\n".join([
            "expect SSL_ACTIVATE", "caption " + CAPTION, "focus 101", "screenshot 1-activate",
            "key RETURN", ""]) + fill_page("mail.example.test", "Secret-1") + "\n".join([
                "screenshot 2-gen-cert", "key RETURN", "expect SSL_CERT_DONE",
                "screenshot 3-cert-done", "key RETURN", "expect-closed", ""])
        status, lines = driver_run(self.dir.path, "InstallCertificate", script, SHOTS)
        self.assertEqual(status, 0, "\n".join(lines))
        self.assertIn("InstallCertificate returned 0", lines)
        self.assertEqual(profile_lines(self.dir.path), [
            "[SSL]", "HostName=mail.example.test", "CountryName=GB",
            "StateName=West Yorkshire", "CityName=Leeds", "CompanyName=Example Mail Ltd",
            "DepartmentName=Postmasters", "EMailAddress=postmaster@example.test",
            "ProfileData=KSDYCSMSMOPVHZET"])
        for page in ("1-activate", "2-gen-cert", "3-cert-done"):
            self.assertTrue(os.path.getsize(os.path.join(SHOTS, page + ".png")) > 0)
        interface, status, subject = served_subject(self.dir)
        self.assertEqual(interface, "Sample host:  SSL interface started")
        self.assertEqual(status, 0)
        self.assertEqual(subject, [
            "subject=C = GB, ST = West Yorkshire, L = Leeds, O = Example Mail Ltd, "
            "OU = Postmasters, CN = mail.example.test, emailAddress = postmaster@example.test"])
        # The pages of a store that is in place, as the host's configuration
        # screen opens them.
        for script in ("expect SSL_CONFIG\nscreenshot 4-config\nclick 104\n"
                       "expect SSL_INSTALL_CERT\nscreenshot 5-install-cert\nclick 1\n"
                       "expect-closed\n",
                       "expect SSL_CONFIG\nclick 105\nexpect SSL_NEW_CERT\n"
                       "screenshot 6-new-cert\nkey RETURN\nexpect-closed\n"):
            status, lines = driver_run(self.dir.path, "QPIConfigure", script, SHOTS)
            self.assertEqual(status, 0, "\n".join(lines))
            self.assertIn("QPIConfigure returned 1", lines)
        for page in ("4-config", "5-install-cert", "6-new-cert"):
            self.assertTrue(os.path.getsize(os.path.join(SHOTS, page + ".png")) > 0)

    def test_longest_pass_phrase_the_fields_take_unlocks_the_key(self):
        typed = "p" * 80
        script = "expect SSL_ACTIVATE\nkey RETURN\n" + fill_page("mail.example.test", typed) + \
            "key RETURN\nexpect SSL_CERT_DONE\nkey RETURN\nexpect-closed\n"
        status, lines = driver_run(self.dir.path, "InstallCertificate", script)
        self.assertEqual(status, 0, "\n".join(lines))
        data = [line for line in profile_lines(self.dir.path) if line.startswith("ProfileData=")]
        self.assertEqual(len(data), 1)
        taken = (len(data[0]) - len("ProfileData=")) // 2
        self.assertGreater(taken, 8)
        self.assertLess(taken, len(typed))
        print("password fields took %d characters" % taken)
        interface, status, _ = served_subject(self.dir)
        self.assertEqual(interface, "Sample host:  SSL interface started")
        self.assertEqual(status, 0)

    def test_failed_generation_says_so_and_stays_on_the_page(self):
        # A directory where the certificate goes makes generation fail. A
        # host runs over the directory, so that a start request would show
        # in its log.
        os.makedirs(os.path.join(self.dir.path, "SSL", "SERVER.CRT", "in-the-way"))
        host = RunningHost(self.dir)
        try:
            self.assertEqual(host.interface_line, INTERFACE_NOT_STARTED)
            script = "expect SSL_ACTIVATE\nkey RETURN\n" + fill_page(
                "mail.example.test", "Secret-1") + "\n".join([
                    "key RETURN", "expect-msgbox " + GENERATION_FAILED_BOX,
                    "caption SSL/TLS Interface", "owner SSL_GEN_CERT",
                    "stack SSL_ACTIVATE SSL_GEN_CERT msgbox", "screenshot 7-generation-failed",
                    "key RETURN", "expect SSL_GEN_CERT", "stack SSL_ACTIVATE SSL_GEN_CERT",
                    "text 102 mail.example.test", "text 114 postmaster@example.test",
                    "text 110 Example Mail Ltd", "text 108 Leeds", "text 104 GB",
                    "text 117 Secret-1", "text 118 Secret-1",
                    "screenshot 8-gen-cert-after-failure", "key ESCAPE", "expect-closed", ""])
            status, lines = driver_run(self.dir.path, "InstallCertificate", script, SHOTS)
            self.assertEqual(status, 0, "\n".join(lines))
            self.assertIn("InstallCertificate returned 0", lines)
        finally:
            host.stop()
        self.assertEqual(self.dir.log_lines().count(INTERFACE_NOT_STARTED), 1,
                         "no start request reached the host")
        self.assertIn("SSL:  Error from BIO_write_filename", self.dir.log_lines())
        self.assertFalse(os.path.exists(os.path.join(self.dir.path, "SSL", "SERVER.KEY")))
        for page in ("7-generation-failed", "8-gen-cert-after-failure"):
            self.assertTrue(os.path.getsize(os.path.join(SHOTS, page + ".png")) > 0)


def put(directory, *names):
    os.makedirs(os.path.join(directory, "SSL"), exist_ok=True)
    for name in names:
        with open(os.path.join(directory, "SSL", name), "w") as out:
            out.write("not read by the wizard\n")


# name, entry, store files, host texts set, script, result line, profile after
SCENARIOS = [
    ("no_host_configure", "QPIConfigure", ("SERVER.KEY", "SERVER.CRT"), {4518: ""},
     "expect-msgbox " + NO_HOST_BOX + "\nkey RETURN\nexpect-closed\n",
     "QPIConfigure returned 1", []),
    ("no_host_install", "InstallCertificate", (), {4518: ""},
     "expect-msgbox " + NO_HOST_BOX + "\nkey RETURN\nexpect-closed\n",
     "InstallCertificate returned -1", []),
    ("key_and_crt_open_the_menu", "QPIConfigure", ("SERVER.KEY", "SERVER.CRT"), {},
     "expect SSL_CONFIG\ncaption " + CAPTION + "\nfocus 103\nkey RETURN\nstack SSL_CONFIG\n"
     "key ESCAPE\nexpect-closed\n", "QPIConfigure returned 1", []),
    ("key_and_ca_open_the_menu", "QPIConfigure", ("SERVER.KEY", "SERVER.CA"), {},
     "expect SSL_CONFIG\nclick 103\nexpect-closed\n", "QPIConfigure returned 1", []),
    ("key_alone_opens_the_introduction", "QPIConfigure", ("SERVER.KEY",), {},
     "expect SSL_ACTIVATE\nkey ESCAPE\nexpect-closed\n", "QPIConfigure returned 1", []),
    ("certificates_alone_open_the_introduction", "QPIConfigure", ("SERVER.CRT", "SERVER.CA"),
     {}, "expect SSL_ACTIVATE\nclick 2\nexpect-closed\n", "QPIConfigure returned 1", []),
    ("install_with_a_store_opens_nothing", "InstallCertificate", ("SERVER.KEY", "SERVER.CRT"),
     {}, "expect-closed\n", "InstallCertificate returned 0", []),
    ("empty_fields_stop_in_order", "InstallCertificate", (), {1001: "FIELD REQUIRED"},
     "expect SSL_ACTIVATE\nkey RETURN\nexpect SSL_GEN_CERT\nkey RETURN\n"
     "expect-msgbox FIELD REQUIRED\nkey RETURN\nexpect SSL_GEN_CERT\nfocus 102\n"
     "type 102 h\nkey RETURN\nexpect-msgbox FIELD REQUIRED\nkey RETURN\nfocus 114\n"
     "type 114 e\nkey RETURN\nexpect-msgbox FIELD REQUIRED\nkey RETURN\nfocus 110\n"
     "type 110 c\nkey RETURN\nexpect-msgbox FIELD REQUIRED\nkey RETURN\nfocus 104\n"
     "key ESCAPE\nexpect-closed\n", "InstallCertificate returned 0", []),
    ("blank_host_name_is_required", "InstallCertificate", (), {1001: "FIELD REQUIRED"},
     "expect SSL_ACTIVATE\nkey RETURN\n" + fill_page("   ", "a") +
     "key RETURN\nexpect-msgbox FIELD REQUIRED\nkey RETURN\nfocus 102\nkey ESCAPE\n"
     "expect-closed\n", "InstallCertificate returned 0", []),
    ("passwords_differing_in_case", "InstallCertificate", (), {4520: "PASSWORDS DIFFER"},
     "expect SSL_ACTIVATE\nkey RETURN\n" + fill_page("mail.example.test", "Secret", "secret") +
     "key RETURN\nexpect-msgbox PASSWORDS DIFFER\nkey RETURN\nexpect SSL_GEN_CERT\n"
     "focus 117\nkey ESCAPE\nexpect-closed\n", "InstallCertificate returned 0", []),
    ("cancel_deep_inside_closes_every_page", "QPIConfigure", ("SERVER.KEY", "SERVER.CRT"), {},
     "expect SSL_CONFIG\nclick 105\nexpect SSL_NEW_CERT\nclick 6\nexpect SSL_ACTIVATE\n"
     "click 1\nexpect SSL_GEN_CERT\nstack SSL_CONFIG SSL_NEW_CERT SSL_ACTIVATE SSL_GEN_CERT\n"
     "click 2\nexpect-closed\n", "QPIConfigure returned 1", []),
    ("enter_in_the_question_means_no", "QPIConfigure", ("SERVER.KEY", "SERVER.CRT"), {},
     "expect SSL_CONFIG\nclick 105\nexpect SSL_NEW_CERT\nfocus 7\nkey RETURN\nexpect-closed\n",
     "QPIConfigure returned 1", []),
    ("filled_text_takes_the_path_once", "QPIConfigure", ("SERVER.KEY", "SERVER.CRT"),
     {4517: "Save %s; not %s, %d or 100%%."},
     "expect SSL_CONFIG\nclick 104\nexpect SSL_INSTALL_CERT\n"
     "text 101 Save {dir}SSL\\SERVER.CA; not %s, %d or 100%.\nclick 1\nexpect-closed\n",
     "QPIConfigure returned 1", []),
    ("missing_host_text_shows_empty", "InstallCertificate", (), {4500: "", 1023: ""},
     "expect SSL_ACTIVATE\ntext 101 \"\"\ntext 9 \"\"\ntext 1 OK\nkey ESCAPE\nexpect-closed\n",
     "InstallCertificate returned 0", []),
    ("explanation_box_not_highlighted", "InstallCertificate", (), {4500: "Short text"},
     "expect SSL_ACTIVATE\nfocus 101\nselection 101 10 10\nkey TAB\nkey SHIFT+TAB\n"
     "focus 101\nselection 101 10 10\nkey ESCAPE\nexpect-closed\n",
     "InstallCertificate returned 0", []),
    ("stored_pass_phrase_fills_both_fields", "InstallCertificate", (), {},
     "expect SSL_ACTIVATE\nkey RETURN\nexpect SSL_GEN_CERT\ntext 102 h\ntext 117 pw\n"
     "text 118 pw\nkey ESCAPE\nexpect-closed\n", "InstallCertificate returned 0",
     ["[SSL]", "HostName=h", "ProfileData=JMJT"]),
]


@unittest.skipUnless(WIN32, "the Win32 build's wizard")
class Win32Scenarios(unittest.TestCase):
    def test_scenarios(self):
        for name, entry, files, strings, script, result, profile in SCENARIOS:
            with self.subTest(name):
                directory = HostDirectory(with_store=False)
                try:
                    for each in ("dialog_driver.exe", "hostbase.dll", "hostctl.dll", "SSL.HLP"):
                        shutil.copy(os.path.join(BIN, each), directory.path)
                    put(directory.path, *files)
                    if name == "stored_pass_phrase_fills_both_fields":
                        with open(os.path.join(directory.path, "SSL", "SSL.INI"), "w") as ini:
                            ini.write("[SSL]\nHostName=h\nProfileData=JMJT\n")
                    set_strings(directory.path, strings)
                    windows_dir = "Z:" + directory.path.replace("/", "\\") + "\\"
                    status, lines = driver_run(directory.path, entry,
                                               script.replace("{dir}", windows_dir))
                    self.assertEqual(status, 0, "\n".join(lines))
                    self.assertIn(result, lines)
                    self.assertEqual(profile_lines(directory.path), profile)
                finally:
                    directory.remove()


class HelpRecorder:
    """help_recorder.exe running in the test's Wine prefix: every WinHelpA
    request of the wizard reaches it instead of the viewer."""

    def __init__(self, directory):
        # The prefix is made ready first: that waits for the prefix's
        # processes to end, the recorder among them.
        import run_dialog_driver
        run_dialog_driver.prepare_prefix()
        self.log = os.path.join(directory, "help.log")
        self.process = subprocess.Popen(
            ["wine", os.path.join(BIN, "help_recorder.exe"), native_path(self.log)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT_SECONDS
        while self.lines()[:1] != ["ready"]:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise AssertionError("the help recorder did not start")
            time.sleep(0.1)

    def lines(self):
        try:
            with open(self.log) as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def stop(self):
        self.process.kill()
        self.process.wait()


# name, entry, store files, script, the help requests (owner class: #32770
# for a wizard page, the driver's host window class otherwise)
HELP_SCENARIOS = [
    ("help_buttons_and_no_f1_under_install", "InstallCertificate", (),
     "expect SSL_ACTIVATE\nclick 9\nsleep 500\nkey RETURN\nexpect SSL_GEN_CERT\nclick 9\n"
     "sleep 500\nkey F1\nsleep 500\nkey ESCAPE\nexpect-closed\n",
     ["help owner=#32770 command=1 data=12 file={dir}SSL.HLP",
      "help owner=#32770 command=1 data=13 file={dir}SSL.HLP"]),
    ("f1_under_configure_once_per_press", "QPIConfigure", ("SERVER.KEY", "SERVER.CRT"),
     "expect SSL_CONFIG\nkey F1\nsleep 500\nclick 104\nexpect SSL_INSTALL_CERT\nkey F1\n"
     "sleep 500\nclick 9\nsleep 500\nclick 1\nexpect-closed\n",
     ["help owner={host} command=11 data=0 file={dir}SSL.HLP",
      "help owner={host} command=11 data=0 file={dir}SSL.HLP",
      "help owner=#32770 command=1 data=11 file={dir}SSL.HLP"]),
    ("f1_in_the_system_menu", "QPIConfigure", ("SERVER.KEY", "SERVER.CRT"),
     "expect SSL_CONFIG\nkey ALT+SPACE\nsleep 500\nkey F1\nsleep 500\nkey ESCAPE\n"
     "sleep 300\nkey ESCAPE\nsleep 300\nkey ESCAPE\nexpect-closed\n",
     ["help owner={host} command=11 data=0 file={dir}SSL.HLP"]),
]


@unittest.skipUnless(WIN32, "the Win32 build's wizard")
class Win32Help(unittest.TestCase):
    def test_help_requests(self):
        for name, entry, files, script, expected in HELP_SCENARIOS:
            with self.subTest(name):
                directory = HostDirectory(with_store=False)
                recorder = None
                try:
                    for each in ("dialog_driver.exe", "hostbase.dll", "hostctl.dll", "SSL.HLP"):
                        shutil.copy(os.path.join(BIN, each), directory.path)
                    put(directory.path, *files)
                    recorder = HelpRecorder(directory.path)
                    status, lines = driver_run(directory.path, entry, script)
                    self.assertEqual(status, 0, "\n".join(lines))
                    windows_dir = "Z:" + directory.path.replace("/", "\\") + "\\"
                    got = recorder.lines()[1:]
                    host = [line.split()[1][len("owner="):] for line in got
                            if not line.split()[1].endswith("#32770")]
                    self.assertEqual(got, [line.replace("{dir}", windows_dir).replace(
                        "{host}", host[0] if host else "?") for line in expected])
                    if "{host}" in "".join(expected):
                        self.assertNotIn(host[0], ("none", "#32770"))
                finally:
                    if recorder:
                        recorder.stop()
                    directory.remove()


def set_strings(directory, strings):
    path = os.path.join(directory, "strings.txt")
    with open(path, encoding="latin-1") as table:
        lines = table.read().splitlines()
    for string_id, text in strings.items():
        lines = [line for line in lines if not line.startswith("%d=" % string_id)]
        lines.append("%d=%s" % (string_id, text))
    with open(path, "w", encoding="latin-1") as table:
        table.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    unittest.main()
