"""The wizard's help under Wine and Xvfb with the platform's own viewer
(winhlp32) reading the SSL.HLP the build made: each Help button and F1 open
the viewer at the topic they ask for (HELP_CONTEXT 12, 13 and 11,
HELP_FINDER the contents), its title bar shows the help's title and its
window the topic's text; a click on a jump shows the linked topic; a
missing help file gives the viewer's own message and the wizard goes on.
PNGs of each are left in help-shots/ of the build tree.

Clicks on a jump go through the X server (xdotool), at the first pixel in
the viewer's jump colour (green) inside the viewer's window."""
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peers"))
sys.path.insert(0, os.path.join(HERE, "..", "dialogs"))
from peer_support import BIN, WIN32, HostDirectory, native_path  # noqa: E402

SHOTS = os.environ.get("HELP_SHOTS", os.path.join(BIN, "..", "help-shots"))
TITLE = "SSL/TLS Interface Help"
SCREEN = (1024, 768)
JUMP_GREEN = (0, 128, 0)

# Each topic as a sentence of its text, which the viewer's window shows.
TOPIC_TEXT = {
    0: "Files in the SSL folder:",
    11: "the server's own certificate first, then the certificates that sign it",
    12: "The wizard makes both for you:",
    13: "Challenge Password and Re-enter Password:",
}


def click_first_jump(name, path):
    """The runner's screenshot hook: for a shot named "...-jump", a click on
    the first jump the screen shows."""
    if not name.endswith("-jump"):
        return
    raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True, timeout=30).stdout
    width, height = SCREEN
    green = bytes(JUMP_GREEN)
    for y in range(height):
        row = raw[y * width * 3:(y + 1) * width * 3]
        at = row.find(green)
        while at >= 0 and at % 3:
            at = row.find(green, at + 1)
        if at >= 0:
            x = at // 3
            subprocess.run(["xdotool", "mousemove", str(x + 3), str(y), "click", "1"],
                           check=True, timeout=30)
            return
    raise AssertionError("no jump on the screen")


def open_index(name, path):
    """The runner's screenshot hook: for a shot named "...-index-button", a
    click on the viewer's Index button (the second button of its bar)."""
    if not name.endswith("-index-button"):
        return
    found = subprocess.run(["xdotool", "search", "--name", "^" + TITLE + "$"],
                           capture_output=True, text=True, timeout=30).stdout.split()
    if not found:
        raise AssertionError("no viewer window on the X server")
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]],
                              capture_output=True, text=True, check=True,
                              timeout=30).stdout
    values = dict(line.split("=", 1) for line in geometry.split())
    subprocess.run(["xdotool", "mousemove", str(int(values["X"]) + 104),
                    str(int(values["Y"]) + 53), "click", "1"], check=True, timeout=30)


def on_shot(name, path):
    click_first_jump(name, path)
    open_index(name, path)


def windows_seen(lines):
    return [line for line in lines if line.startswith("  shown by ")]


@unittest.skipUnless(WIN32, "the Win32 build's wizard and the platform's viewer")
class Win32HelpViewer(unittest.TestCase):
    def run_wizard(self, entry, files, steps, help_file=None):
        """help_file: None for the built one, False for none, else the
        bytes to put there."""
        import run_dialog_driver
        directory = HostDirectory(with_store=False)
        try:
            for name in ("dialog_driver.exe", "hostbase.dll", "hostctl.dll"):
                shutil.copy(os.path.join(BIN, name), directory.path)
            if help_file is None:
                shutil.copy(os.path.join(BIN, "SSL.HLP"), directory.path)
            elif help_file:
                with open(os.path.join(directory.path, "SSL.HLP"), "wb") as out:
                    out.write(help_file)
            os.makedirs(os.path.join(directory.path, "SSL"), exist_ok=True)
            for name in files:
                with open(os.path.join(directory.path, "SSL", name), "w") as out:
                    out.write("not read by the wizard\n")
            script = os.path.join(directory.path, "help.script")
            with open(script, "w") as out:
                out.write("\n".join(steps) + "\n")
            os.environ["SECLAYER_BIN"] = directory.path
            try:
                with open(os.devnull, "w") as quiet:
                    status, lines = run_dialog_driver.run(
                        ["--call", entry, native_path(script)], SHOTS, 180, out=quiet,
                        on_shot=on_shot)
            finally:
                os.environ["SECLAYER_BIN"] = BIN
        finally:
            directory.remove()
        self.assertEqual(status, 0, "\n".join(lines))
        return lines

    def assert_viewer(self, seen, topic):
        """A window line of the driver: the viewer's caption is the title and
        its text holds the topic's sentence."""
        texts = seen[len("  shown by "):].strip('"')
        self.assertTrue(texts.startswith(TITLE + "\\n"), texts[:200])
        self.assertIn(TOPIC_TEXT[topic], texts)
        for other, sentence in TOPIC_TEXT.items():
            if other != topic:
                self.assertNotIn(sentence, texts)

    def test_help_buttons_open_their_topics_and_a_jump_follows(self):
        lines = self.run_wizard("InstallCertificate", (), [
            "expect dialog SSL_ACTIVATE", "mouse 9", "expect screen " + TOPIC_TEXT[12],
            "screenshot help-12 screen", "screenshot help-12-jump screen",
            "expect screen " + TOPIC_TEXT[11], "screenshot help-12-then-11 screen",
            "close-windows", "expect dialog SSL_ACTIVATE", "mouse 1", "expect dialog SSL_GEN_CERT",
            "mouse 9", "expect screen " + TOPIC_TEXT[13], "screenshot help-13 screen",
            "close-windows", "expect dialog SSL_GEN_CERT", "mouse 2", "expect dialog none"])
        seen = windows_seen(lines)
        self.assertEqual(len(seen), 3, "\n".join(lines))
        for line, topic in zip(seen, (12, 11, 13)):
            self.assert_viewer(line, topic)

    def test_f1_and_the_last_pages_open_the_contents_and_topic_11(self):
        lines = self.run_wizard("QPIConfigure", ("SERVER.KEY", "SERVER.CRT"), [
            "expect dialog SSL_CONFIG", "key F1", "expect screen " + TOPIC_TEXT[0],
            "screenshot help-f1-contents screen", "screenshot help-f1-index-button screen",
            "expect screen Help topics: " + TITLE, "screenshot help-index screen",
            "close-windows", "expect dialog SSL_CONFIG",
            "mouse 104", "expect dialog SSL_INSTALL_CERT", "mouse 9", "expect screen " + TOPIC_TEXT[11],
            "screenshot help-11 screen", "close-windows", "expect dialog SSL_INSTALL_CERT",
            "mouse 1", "expect dialog none"])
        seen = windows_seen(lines)
        self.assertEqual(len(seen), 3, "\n".join(lines))
        self.assert_viewer(seen[0], 0)
        # The viewer's index of the help opened (its list shows in the PNG;
        # the generator's test reads the keywords back).
        self.assertIn('"Help topics: %s\\nIndex\\n' % TITLE, seen[1])
        self.assert_viewer(seen[2], 11)

    def test_the_last_page_after_generation_opens_the_contents(self):
        lines = self.run_wizard("QPIConfigure", ("SERVER.KEY", "SERVER.CRT"), [
            "expect dialog SSL_CONFIG", "mouse 105", "expect dialog SSL_NEW_CERT", "mouse 6",
            "expect dialog SSL_ACTIVATE", "mouse 1", "expect dialog SSL_GEN_CERT",
            "expect focus 102", "type mail.example.test", "key Tab", "expect focus 114",
            "type postmaster@example.test", "key Tab", "expect focus 110",
            "type Example Mail Ltd", "key Tab 4", "expect focus 104", "type GB", "key Enter", "expect dialog SSL_CERT_DONE", "mouse 9",
            "expect screen " + TOPIC_TEXT[0], "screenshot help-finder-cert-done screen",
            "close-windows", "expect dialog SSL_CERT_DONE", "mouse 1", "expect dialog none"])
        seen = windows_seen(lines)
        self.assertEqual(len(seen), 1, "\n".join(lines))
        self.assert_viewer(seen[0], 0)

    def test_a_missing_or_damaged_help_file_gives_the_viewers_message(self):
        # The wizard goes on after the viewer's message either way.
        for name, content, message in (
                ("missing", False, "Do you want to find this file yourself?"),
                ("damaged", b"\x3f\x5f\x03\x00" + bytes(60), "Error while reading the help file")):
            with self.subTest(name):
                self.run_wizard("InstallCertificate", (), [
                    "expect dialog SSL_ACTIVATE", "mouse 9", "expect screen " + message,
                    "screenshot help-%s screen" % name, "close-windows", "expect dialog SSL_ACTIVATE",
                    "mouse 1", "expect dialog SSL_GEN_CERT", "mouse 2", "expect dialog none"],
                    help_file=content)


if __name__ == "__main__":
    unittest.main()
