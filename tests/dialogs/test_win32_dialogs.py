"""The six dialogs of the built seclayer.dll, run by Win32's dialog manager
under Wine and driven with real key presses: focus, tab order, Enter,
Escape, hooks, typing, nesting and message boxes, and a PNG of each dialog.

  test_win32_dialogs.py SHOTS_DIR     (on a display, with the Wine prefix)
"""
import os
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_dialog_driver  # noqa: E402

SHOTS = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.getcwd()

ACTIVATE_TEXT = ("To activate SSL capabilities on this server, a server key and a "
                 "certificate must be created.\\n\\nPress OK to enter the details of "
                 "this server.")


def tab_cycle(ids):
    """Steps that press Tab once per tab stop and check where the focus is,
    ending back on the first stop, then Shift+Tab back to the last."""
    steps = [f"expect focus {ids[0]}"]
    for next_id in ids[1:] + ids[:1]:
        steps += ["key Tab", f"expect focus {next_id}"]
    steps += ["key S-Tab", f"expect focus {ids[-1]}", "key Tab", f"expect focus {ids[0]}"]
    return steps


# Per dialog: options, then the steps. Each starts as the dialog opens with
# a procedure that returns 0 from WM_INITDIALOG, and ends it itself.
CASES = {
    "SSL_ACTIVATE": (["--deselect"], [
        "expect dialog SSL_ACTIVATE",
        "expect open SSL_ACTIVATE",
        "expect commands 101/256",
        "set-text caption SSL Interface (v1.10 [Not for Export])",
        f"set-text 101 {ACTIVATE_TEXT}",
        "expect text 1 OK",
        "expect text 2 Cancel",
        "expect text 9 Help",
        "screenshot SSL_ACTIVATE",
        *tab_cycle(["101", "1", "2", "9"]),
        # Enter in the explanation box moves the focus to button 1 and gives 1.
        "key Enter",
        "expect focus 1",
        "expect commands 101/512 101/256 101/512 101/256 101/512 1",
        "key Escape",
        "expect commands 2",
        "end 0",
        "expect dialog none",
    ]),
    "SSL_GEN_CERT": (["--hooks"], [
        "expect dialog SSL_GEN_CERT",
        "set-text caption SSL Interface (v1.10 [Not for Export])",
        *tab_cycle(["102", "114", "110", "112", "108", "106", "104", "117", "118",
                    "1", "2", "9"]),
        "expect commands 102/256 102/512 114/256 114/512 110/256 110/512 112/256 112/512 108/256 "
        "108/512 106/256 106/512 104/256 104/512 117/256 117/512 118/256 118/512 102/256 "
        "102/512 102/256",
        "expect focus 102",
        "type mail.example.com",
        "expect text 102 mail.example.com",
        # Enter in a field gives 1; the focus stays.
        "key Enter",
        "expect commands 1",
        "expect focus 102",
        "key Tab",
        "expect focus 114",
        "type postmaster@example.com",
        "key Tab",
        "expect focus 110",
        "type Example Mail Services",
        "key Tab 4",
        "expect focus 104",
        "expect commands 102/512 114/256 114/512 110/256 110/512 112/256 112/512 108/256 108/512 "
        "106/256 106/512 104/256",
        # No horizontal scrolling: of a text longer than the field, it takes
        # what fits its width and refuses the rest, each refused key with
        # EN_MAXTEXT (1281).
        "expect focus 104",
        "type WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
        "expect full 104",
        "expect commands 104/1281+",
        # Room again once the text is gone.
        "key Home",
        "key S-End",
        "key Backspace",
        "expect text 104",
        "expect focus 104",
        "type US",
        "expect text 104 US",
        "key Tab",
        "expect focus 117",
        "type secret",
        "expect text 117 secret",
        "key Tab",
        "expect focus 118",
        "type secret",
        # A button reached by Tab is the default: Enter gives its command.
        "key Tab 2",
        "expect focus 2",
        "expect commands 104/512 117/256 117/512 118/256 118/512",
        "clear",
        "key Enter",
        "expect commands 2",
        "expect hooks keyboard:13:down msgfilter:0:down:13 keyboard:13:up msgfilter:0:up:13",
        "key F1",
        "expect hooks keyboard:112:down msgfilter:0:down:112 keyboard:112:up msgfilter:0:up:112",
        "expect commands",
        # Back in a field, Enter is 1 again.
        "key Tab 2",
        "expect focus 102",
        "key Enter",
        "expect commands 102/256 1",
        "mouse 110",
        "expect focus 110",
        "mouse 114",
        "screenshot SSL_GEN_CERT",
        "end 0",
        "expect dialog none",
    ]),
    "SSL_CERT_DONE": (["--deselect"], [
        "expect dialog SSL_CERT_DONE",
        "set-text caption SSL Interface (v1.10 [Not for Export])",
        "set-text 101 A server certificate has been generated.\\n\\nThe certificate request "
        "was saved as C:\\QP\\SSL\\SERVER.CSR. Send it to a certificate authority.",
        "expect selection 101 0 0",
        "screenshot SSL_CERT_DONE",
        *tab_cycle(["101", "1", "2", "9"]),
        "key Tab 2",
        "expect focus 2",
        "key Enter",
        "expect commands 101/256 101/512 101/256 101/512 101/256 101/512 2",
        "end 0",
        "expect dialog none",
    ]),
    "SSL_CONFIG": ([], [
        "expect dialog SSL_CONFIG",
        "set-text caption SSL Interface (v1.10 [Not for Export])",
        "expect focus 103",
        "expect text 101 A server certificate is presently installed.",
        "expect text 102 Please select an option:",
        "expect text 103 Return to Previous Menu",
        "expect text 104 Install Certificate from CA",
        "expect text 105 Generate a New Server Certificate",
        "screenshot SSL_CONFIG",
        # The first focus does not make 103 the default: Enter gives 1.
        "key Enter",
        "expect commands 1",
        *tab_cycle(["103", "104", "105"]),
        "key Enter",
        "expect commands 103",
        "key Tab",
        "key Space",
        "expect commands 104",
        "key Escape",
        "expect commands 2",
        # A mouse click on a button focuses it and gives its command.
        "mouse 105",
        "expect focus 105",
        "expect commands 105",
        "end 0",
        "expect dialog none",
    ]),
    "SSL_INSTALL_CERT": (["--deselect"], [
        "expect dialog SSL_INSTALL_CERT",
        "set-text caption SSL Interface (v1.10 [Not for Export])",
        "set-text 101 To install a server certificate signed by a certificate authority, "
        "save it as C:\\QP\\SSL\\SERVER.CA.\\n\\nThe SSL interface uses it from its next start.",
        "screenshot SSL_INSTALL_CERT",
        *tab_cycle(["101", "1", "2", "9"]),
        "key Enter",
        "expect focus 1",
        "expect commands 101/256 101/512 101/256 101/512 101/256 101/512 1",
        "end 0",
        "expect dialog none",
    ]),
    "SSL_NEW_CERT": ([], [
        "expect dialog SSL_NEW_CERT",
        "set-text caption SSL Interface (v1.10 [Not for Export])",
        "expect text 101 If you continue, your existing server certificate will be destroyed.\\n\\n"
        "Are you sure that you want to continue?",
        "screenshot SSL_NEW_CERT",
        # No is the default button: Enter right away gives 7.
        "expect focus 7",
        "key Enter",
        "expect commands 7",
        *tab_cycle(["7", "6"]),
        "key Enter",
        "expect commands 7",
        "key Tab",
        "key Enter",
        "expect commands 6",
        "key Escape",
        "expect commands 2",
        # The close box (Alt+F4) gives 2 as well, though there is no button 2.
        "key A-F4",
        "expect commands 2",
        "end 0",
        "expect dialog none",
    ]),
}

NESTED = [
    "expect dialog SSL_CONFIG",
    "open SSL_NEW_CERT",
    "expect dialog SSL_NEW_CERT",
    "open SSL_ACTIVATE",
    "expect dialog SSL_ACTIVATE",
    "open SSL_GEN_CERT",
    "expect dialog SSL_GEN_CERT",
    "expect open SSL_CONFIG SSL_NEW_CERT SSL_ACTIVATE SSL_GEN_CERT",
    "expect focus 102",
    "msgbox Please fill in every required field.",
    "expect dialog MessageBox",
    "expect text 65535 Please fill in every required field.",
    "expect open SSL_CONFIG SSL_NEW_CERT SSL_ACTIVATE SSL_GEN_CERT MessageBox",
    "screenshot message_box",
    # Only the innermost takes input: Enter dismisses the box, not a dialog.
    "key Enter",
    "expect dialog SSL_GEN_CERT",
    "expect open SSL_CONFIG SSL_NEW_CERT SSL_ACTIVATE SSL_GEN_CERT",
    # The explanation box of SSL_ACTIVATE had the focus until SSL_GEN_CERT
    # opened; 102 lost it to the box and has it back. The box gave 1 (IDOK).
    "expect commands 101/256 101/512 102/256 102/512 102/256 msgbox:1",
    # Escape and Alt+F4 also dismiss an OK-only box. Wine's box then gives 2
    # (IDCANCEL); Windows documents IDOK for Escape in a box with only OK.
    "msgbox Second message.",
    "expect dialog MessageBox",
    "expect text 65535 Second message.",
    "key Escape",
    "expect dialog SSL_GEN_CERT",
    "msgbox Third message.",
    "expect dialog MessageBox",
    "expect text 65535 Third message.",
    "key A-F4",
    "expect dialog SSL_GEN_CERT",
    "expect commands 102/512 102/256 msgbox:2 102/512 102/256 msgbox:2",
    "expect focus 102",
    "type abc",
    "expect text 102 abc",
    "key Escape",
    "expect commands 2",
    "end 1",
    "expect dialog SSL_ACTIVATE",
    "expect open SSL_CONFIG SSL_NEW_CERT SSL_ACTIVATE",
    "end 1",
    "expect dialog SSL_NEW_CERT",
    "end 1",
    "expect dialog SSL_CONFIG",
    "end 0",
    "expect dialog none",
]


# The module loaded as a host loads it, its templates run by hostbase's
# QPDialogBoxParam with the module's instance handle, nested as the wizard
# nests them.
THROUGH_HOSTBASE = [
    "expect dialog SSL_ACTIVATE",
    "expect text 101 To activate SSL capabilities ...",
    "expect focus 101",
    "open SSL_GEN_CERT",
    "expect dialog SSL_GEN_CERT",
    "expect open SSL_ACTIVATE SSL_GEN_CERT",
    "expect text 1 Generate Server Certificate",
    "key Escape",
    "expect commands 101/256 101/512 102/256 2",
    "end 1",
    "expect dialog SSL_ACTIVATE",
    "end 5",
    "expect dialog none",
]


# WinHelpA under Wine: the viewer is another process, and the call returns
# only once its window has gone. A help file that is not a WinHelp file (a
# line of text) is damaged; the viewer says so.
HELP_VIEWER = [
    "expect dialog SSL_ACTIVATE",
    "clear",
    "winhelp {scratch}\\SSL.HLP context 12",
    "expect screen Error while reading the help file",
    "screenshot help_viewer screen",
    "expect commands 101/512",
    "close-windows",
    "expect commands 101/256 winhelp:1",
    "expect focus 101",
    "end 0",
    "expect dialog none",
]


def png_size(path):
    with open(path, "rb") as image:
        head = image.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class Win32Dialogs(unittest.TestCase):
    def drive(self, template, options, steps):
        with tempfile.TemporaryDirectory() as scratch:
            # The sample host's logs of the module's start-up go here.
            os.environ["SAMPLE_HOST_DIR"] = "Z:" + scratch.replace("/", "\\")
            script = os.path.join(scratch, "script.txt")
            with open(os.path.join(scratch, "SSL.HLP"), "w") as help_file:
                help_file.write("Contents\n\nActivating SSL\n")
            windows_scratch = "Z:" + scratch.replace("/", "\\")
            with open(script, "w") as out:
                out.write("\n".join(step.replace("{scratch}", windows_scratch)
                                     for step in steps) + "\n")
            with open(os.devnull, "w") as quiet:
                status, lines = run_dialog_driver.run(
                    ["--template", template] + options + [script],
                    SHOTS, 120, out=quiet)
        failures = [line for line in lines if line.startswith("FAIL")]
        self.assertEqual((status, failures), (0, []), "\n".join(lines))
        return lines

    def test_each_dialog_as_a_user_drives_it(self):
        for template, (options, steps) in CASES.items():
            with self.subTest(template=template):
                self.drive(template, options, steps)
                width, height = png_size(os.path.join(SHOTS, template + ".png"))
                self.assertGreater(width, 300)
                self.assertGreater(height, 100)

    def test_the_module_runs_its_templates_through_hostbase(self):
        lines = self.drive("SSL_ACTIVATE", ["--through-hostbase"], THROUGH_HOSTBASE)
        self.assertIn("dialog ended with 5", lines)

    def test_help_through_the_platforms_viewer(self):
        self.drive("SSL_ACTIVATE", [], HELP_VIEWER)

    def test_nested_dialogs_and_a_message_box(self):
        self.drive("SSL_CONFIG", ["--owner"], NESTED)
        self.assertTrue(os.path.exists(os.path.join(SHOTS, "message_box.png")))


if __name__ == "__main__":
    unittest.main()
