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
    """SSL_GEN_CERT filled in field by field."""
    return "\n".join([
        "expect dialog SSL_GEN_CERT", "expect focus 102", "set 102 " + host_name,
        "set 114 postmaster@example.test", "set 110 Example Mail Ltd", "set 112 Postmasters",
        "set 108 Leeds", "set 106 West Yorkshire", "set 104 GB", "set 117 " + password,
        "set 118 " + (password if again is None else again), ""])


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
            "expect dialog SSL_ACTIVATE", "expect caption " + CAPTION, "expect focus 101",
            "screenshot 1-activate", "key Enter", ""]) + fill_page(
                "mail.example.test", "Secret-1") + "\n".join([
                "screenshot 2-gen-cert", "key Enter", "expect dialog SSL_CERT_DONE",
                "screenshot 3-cert-done", "key Enter", "expect dialog none", ""])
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
        for script in ("expect dialog SSL_CONFIG\nscreenshot 4-config\nmouse 104\n"
                       "expect dialog SSL_INSTALL_CERT\nscreenshot 5-install-cert\nmouse 1\n"
                       "expect dialog none\n",
                       "expect dialog SSL_CONFIG\nmouse 105\nexpect dialog SSL_NEW_CERT\n"
                       "screenshot 6-new-cert\nkey Enter\nexpect dialog none\n"):
            status, lines = driver_run(self.dir.path, "QPIConfigure", script, SHOTS)
            self.assertEqual(status, 0, "\n".join(lines))
            self.assertIn("QPIConfigure returned 1", lines)
        for page in ("4-config", "5-install-cert", "6-new-cert"):
            self.assertTrue(os.path.getsize(os.path.join(SHOTS, page + ".png")) > 0)

    def test_longest_pass_phrase_the_fields_take_unlocks_the_key(self):
        typed = "p" * 80
        script = "expect dialog SSL_ACTIVATE\nkey Enter\n" + fill_page(
            "mail.example.test", typed) + \
            "key Enter\nexpect dialog SSL_CERT_DONE\nkey Enter\nexpect dialog none\n"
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
            script = "expect dialog SSL_ACTIVATE\nkey Enter\n" + fill_page(
                "mail.example.test", "Secret-1") + "\n".join([
                    "key Enter", "expect dialog MessageBox",
                    "expect text 65535 " + GENERATION_FAILED_BOX,
                    "expect caption SSL/TLS Interface", "expect owner SSL_GEN_CERT",
                    "expect open SSL_ACTIVATE SSL_GEN_CERT MessageBox",
                    "screenshot 7-generation-failed", "key Enter", "expect dialog SSL_GEN_CERT",
                    "expect open SSL_ACTIVATE SSL_GEN_CERT",
                    "expect text 102 mail.example.test", "expect text 114 postmaster@example.test",
                    "expect text 110 Example Mail Ltd", "expect text 108 Leeds",
                    "expect text 104 GB", "expect text 117 Secret-1", "expect text 118 Secret-1",
                    "screenshot 8-gen-cert-after-failure", "key Escape", "expect dialog none",
                    ""])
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


SCENARIOS_FILE = os.path.join(HERE, "scenarios.txt")


def read_scenarios(path=SCENARIOS_FILE):
    """The scenarios both platforms run (the format is described in the
    file), those for POSIX only left out: dicts of call, store, strings,
    profile, result, profile_after, generated and script. The POSIX seam's
    record lines are not seen here."""
    scenarios, every, script = [], {}, None
    with open(path, encoding="utf-8") as source:
        for line in source.read().split("\n"):
            if script is not None:
                if line == "end":
                    script = None
                else:
                    script.append(line)
                continue
            if not line or line.startswith("#"):
                continue
            word, _, rest = line.partition(" ")
            if word == "scenario":
                scenarios.append({"name": rest, "store": [], "strings": dict(every),
                                  "profile": [], "result": 0, "profile_after": [],
                                  "generated": False, "script": [], "only": None})
                continue
            if word == "string":
                string_id, _, text = rest.partition(" ")
                (scenarios[-1]["strings"] if scenarios else every)[int(string_id)] = text
                continue
            scenario = scenarios[-1]
            if word == "call":
                scenario["call"] = rest
            elif word == "store":
                scenario["store"] = rest.split()
            elif word in ("profile", "profile-after"):
                scenario[word.replace("-", "_")].append(rest)
            elif word == "result":
                scenario["result"] = int(rest)
            elif word == "generated":
                scenario["generated"] = True
            elif word == "only":
                scenario["only"] = rest
            elif word == "script":
                script = scenario["script"]
            elif word not in ("record", "running"):
                raise ValueError("scenario file: " + line)
    return [scenario for scenario in scenarios if scenario["only"] in (None, "win32")]


def generated(directory):
    return all(os.path.exists(path) and "BEGIN" in open(path, encoding="latin-1").read()
               for path in (os.path.join(directory, "SSL", name)
                            for name in ("SERVER.KEY", "SERVER.CRT", "SERVER.CSR")))


@unittest.skipUnless(WIN32, "the Win32 build's wizard")
class Win32Scenarios(unittest.TestCase):
    def test_scenarios(self):
        for scenario in read_scenarios():
            with self.subTest(scenario["name"]):
                directory = HostDirectory(with_store=False)
                try:
                    for each in ("dialog_driver.exe", "hostbase.dll", "hostctl.dll", "SSL.HLP"):
                        shutil.copy(os.path.join(BIN, each), directory.path)
                    put(directory.path, *scenario["store"])
                    if scenario["profile"]:
                        with open(os.path.join(directory.path, "SSL", "SSL.INI"), "w") as ini:
                            ini.write("\n".join(scenario["profile"]) + "\n")
                    set_strings(directory.path, scenario["strings"])
                    store = "Z:" + directory.path.replace("/", "\\") + "\\SSL\\"
                    script = "\n".join(scenario["script"]).replace("<store>", store) + "\n"
                    status, lines = driver_run(directory.path, scenario["call"], script)
                    self.assertEqual(status, 0, "\n".join(lines))
                    self.assertIn("%s returned %d" % (scenario["call"], scenario["result"]),
                                  lines)
                    self.assertEqual(profile_lines(directory.path), scenario["profile_after"])
                    self.assertEqual(generated(directory.path), scenario["generated"])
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
# for a wizard page, the driver's host window class otherwise). WinHelpA
# hands the recorder each request and waits for its answer, and each step's
# input queues behind the last one's: so the requests are all written, in
# order, by the time the driver ends, with no wait between the steps.
HELP_SCENARIOS = [
    ("help_buttons_and_no_f1_under_install", "InstallCertificate", (),
     "expect dialog SSL_ACTIVATE\nclick 9\nkey Enter\nexpect dialog SSL_GEN_CERT\nclick 9\n"
     "key F1\nkey Escape\nexpect dialog none\n",
     ["help owner=#32770 command=1 data=12 file={dir}SSL.HLP",
      "help owner=#32770 command=1 data=13 file={dir}SSL.HLP"]),
    ("f1_under_configure_once_per_press", "QPIConfigure", ("SERVER.KEY", "SERVER.CRT"),
     "expect dialog SSL_CONFIG\nkey F1\nmouse 104\nexpect dialog SSL_INSTALL_CERT\nkey F1\n"
     "mouse 9\nmouse 1\nexpect dialog none\n",
     ["help owner={host} command=11 data=0 file={dir}SSL.HLP",
      "help owner={host} command=11 data=0 file={dir}SSL.HLP",
      "help owner=#32770 command=1 data=11 file={dir}SSL.HLP"]),
    # Escape closes the open system menu, then leaves the menu, then the
    # dialog.
    ("f1_in_the_system_menu", "QPIConfigure", ("SERVER.KEY", "SERVER.CRT"),
     "expect dialog SSL_CONFIG\nkey A-Space\nexpect menu open\nkey F1\nkey Escape\n"
     "key Escape\nexpect menu none\nkey Escape\nexpect dialog none\n",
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
