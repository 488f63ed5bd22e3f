"""The terminal help viewer in a real terminal (tmux at 80 x 24) over the
SSL.HLP the build made from the help's source: the contents, a topic after
a followed link, and the way back, each compared with its golden capture
(golden/NAME.txt: the pane's text, then one line per underlined or reverse
span, "row COL-COL underline|reverse TEXT", as the terminal shows them).

  test_help_viewer_tmux.py [--update]   (--update rewrites the captures)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")
BIN = os.environ.get("SECLAYER_BIN", "")
UPDATE = "--update" in sys.argv
SGR = re.compile(r"\x1b\[([0-9;]*)m")


# The viewer's text area at 80 x 24: rows 3 to 19, columns 4 to 75.
TEXT_ROWS = range(3, 20)
TEXT_COLUMNS = range(4, 76)


def spans(escaped_rows):
    """The underlined and reverse spans in the text area of an escaped
    capture (the frames and the caption bar are left out)."""
    found = []
    for row, text in enumerate(escaped_rows):
        if row not in TEXT_ROWS:
            continue
        col = 0
        attributes = set()
        current = None  # (kind, start, text)
        at = 0
        while at <= len(text):
            match = SGR.match(text, at) if at < len(text) else None
            if match:
                for code in (match.group(1) or "0").split(";"):
                    if code in ("0", ""):
                        attributes.clear()
                    elif code == "4":
                        attributes.add("underline")
                    elif code == "7":
                        attributes.add("reverse")
                    elif code == "24":
                        attributes.discard("underline")
                    elif code == "27":
                        attributes.discard("reverse")
                at = match.end()
                continue
            kind = ("reverse" if "reverse" in attributes else
                    "underline" if "underline" in attributes else None)
            if col not in TEXT_COLUMNS:
                kind = None
            if current and (kind != current[0] or at == len(text)):
                found.append("%d %d-%d %s %s" % (row, current[1], col - 1, current[0],
                                                   current[2]))
                current = None
            if at == len(text):
                break
            if kind and current is None:
                current = (kind, col, "")
            if current:
                current = (current[0], current[1], current[2] + text[at])
            col += 1
            at += 1
    return found


class Terminal:
    def __init__(self, command, work):
        self.socket = "help-viewer-%d" % os.getpid()
        self.session = "viewer"
        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as out:
            out.write("set -g status off\nset -s escape-time 0\n"
                      "set -g default-terminal screen\n")
        shell = " ".join("'%s'" % part for part in command) + "; sleep 60"
        subprocess.run(["tmux", "-L", self.socket, "-f", conf, "new-session", "-d", "-s",
                        self.session, "-x", "80", "-y", "24", shell], check=True)

    def capture(self, escaped=False):
        args = ["tmux", "-L", self.socket, "capture-pane", "-p", "-t", self.session]
        if escaped:
            args.insert(4, "-e")
        return subprocess.run(args, capture_output=True, text=True, check=True).stdout

    def keys(self, *names):
        subprocess.run(["tmux", "-L", self.socket, "send-keys", "-t", self.session] +
                       list(names), check=True)

    def wait_for(self, text):
        deadline = time.monotonic() + 10
        while text not in self.capture():
            if time.monotonic() > deadline:
                raise AssertionError("the pane never showed %r:\n%s" % (text, self.capture()))
            time.sleep(0.05)
        # Settled: two captures in a row agree.
        previous = None
        while True:
            now = self.capture(escaped=True)
            if now == previous:
                return
            previous = now
            time.sleep(0.1)

    def picture(self):
        return self.capture() + "\n".join(spans(self.capture(escaped=True).split("\n"))) + "\n"

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


@unittest.skipUnless(os.environ.get("SECLAYER_PLATFORM") == "posix", "the terminal viewer")
class HelpViewerInTmux(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        shutil.copy(os.path.join(BIN, "strings.txt"), self.work)
        os.environ["SAMPLE_HOST_DIR"] = self.work
        self.terminal = Terminal([os.path.join(BIN, "dialog_show"), "--help",
                                  os.path.join(BIN, "SSL.HLP")], self.work)

    def tearDown(self):
        self.terminal.close()
        shutil.rmtree(self.work)

    def compare(self, name):
        picture = self.terminal.picture()
        path = os.path.join(GOLDEN, name + ".txt")
        if UPDATE:
            with open(path, "w") as out:
                out.write(picture)
            return
        with open(path) as golden:
            self.assertEqual(picture, golden.read(), name)

    def test_contents_a_followed_link_and_the_way_back(self):
        t = self.terminal
        t.wait_for("Help: Contents")
        self.compare("contents")
        # The second link of the contents is topic 13.
        t.keys("Tab", "Tab")
        t.wait_for("Help: Contents")
        self.compare("contents_second_link")
        t.keys("Enter")
        t.wait_for("Help: Generating a certificate")
        t.keys("End", "BTab")
        t.wait_for("Help: Generating a certificate")
        self.compare("topic_13_after_link")
        t.keys("BSpace")
        t.wait_for("Help: Contents")
        # Back where it was: the same link has the focus.
        self.compare("contents_second_link")
        t.keys("F1")
        t.wait_for("Backspace: back")
        t.keys("Escape")
        deadline = time.monotonic() + 10
        while "Help:" in t.capture() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertNotIn("Help:", t.capture())


if __name__ == "__main__":
    sys.argv = [arg for arg in sys.argv if arg != "--update"]
    unittest.main()
