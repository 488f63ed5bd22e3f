#!/usr/bin/python3
"""The profile file across platforms: what our POSIX private profile writer
stores, Win32's own GetPrivateProfileStringA (under Wine) reads alike, and
the other way round.

Run from the Win32 build (SECLAYER_BIN is its bin directory); the first
argument is the bin directory of a POSIX build of the same tree. Without it
the test is skipped (exit 77).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIP = 77
WIN32_BIN = os.environ.get("SECLAYER_BIN", "")
NATIVE_BIN = sys.argv[1] if len(sys.argv) > 1 else ""

KEYS = ["HostName", "CountryName", "StateName", "CityName", "CompanyName",
        "DepartmentName", "EMailAddress", "ProfileData"]

# Values in the wizard's order; empty ones, one beyond the 249-character
# limit, and a scrambled pass phrase of 124 bytes (248 letters).
VALUES = {
    "HostName": b"mail.example.com",
    "CountryName": b"",
    "StateName": b"Bern",
    "CityName": b"x" * 300,
    "CompanyName": b"Example & Partners = Mail",
    "DepartmentName": b"",
    "EMailAddress": b"postmaster@example.com",
    "ProfileData": b"".join(bytes([ord("A") + i % 16, ord("K") + (i * 7) % 16])
                            for i in range(124)),
}


def expected_read(value):
    return value[:249]


class Tool:
    """One build's profile_tool: runs a list of steps in one start."""

    def __init__(self, command, to_dir):
        self.command = command
        self.to_dir = to_dir

    def run(self, module_dir, steps):
        args = list(self.command) + [self.to_dir(module_dir)]
        for step in steps:
            args += [step[0], step[1]]
            if step[0] == "write":
                args.append(step[2].hex())
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120, check=True)
        lines = done.stdout.decode("ascii").replace("\r", "").split("\n")
        return lines[: len(steps)]

    def write_all(self, module_dir, values):
        return self.run(module_dir, [("write", k, values[k]) for k in KEYS])

    def read_all(self, module_dir):
        lines = self.run(module_dir, [("read", k) for k in KEYS])
        return {k: bytes.fromhex(line) for k, line in zip(KEYS, lines)}


def win32_dir(path):
    # Wine's drive Z: is the Linux root.
    return "Z:" + path.replace("/", "\\") + "\\"


WIN32 = Tool(["wine", os.path.join(WIN32_BIN, "profile_tool.exe")], win32_dir)
POSIX = Tool([os.path.join(NATIVE_BIN, "profile_tool")], lambda p: p + "/")


class ProfileAcrossPlatforms(unittest.TestCase):
    def setUp(self):
        self.module_dir = tempfile.mkdtemp(prefix="seclayer-crosscheck-")
        os.mkdir(os.path.join(self.module_dir, "SSL"))

    def tearDown(self):
        shutil.rmtree(self.module_dir, ignore_errors=True)

    def profile(self):
        with open(os.path.join(self.module_dir, "SSL", "SSL.INI"), "rb") as f:
            return f.read()

    def check_read(self, reader, values):
        got = reader.read_all(self.module_dir)
        for key in KEYS:
            self.assertEqual(got[key], expected_read(values[key]), key)

    def test_posix_writes_win32_reads(self):
        self.assertEqual(POSIX.write_all(self.module_dir, VALUES), ["ok"] * len(KEYS))
        self.check_read(WIN32, VALUES)
        self.check_read(POSIX, VALUES)

    def test_win32_writes_posix_reads(self):
        self.assertEqual(WIN32.write_all(self.module_dir, VALUES), ["ok"] * len(KEYS))
        self.check_read(POSIX, VALUES)
        self.check_read(WIN32, VALUES)

    def test_rewrites_keep_the_other_keys_either_way(self):
        self.assertEqual(WIN32.write_all(self.module_dir, VALUES), ["ok"] * len(KEYS))
        changed = dict(VALUES, HostName=b"relay.example.org", CountryName=b"CH")
        self.assertEqual(POSIX.run(self.module_dir, [("write", "HostName", changed["HostName"])]),
                         ["ok"])
        self.assertEqual(WIN32.run(self.module_dir,
                                   [("write", "CountryName", changed["CountryName"])]), ["ok"])
        self.check_read(WIN32, changed)
        self.check_read(POSIX, changed)

    def test_values_that_look_like_syntax_read_alike(self):
        # Blanks around a value, quotes, and characters of the file's syntax,
        # written by one side and read by both.
        tricky = dict(VALUES,
                      StateName=b"  padded  ",
                      CityName=b'"quoted"',
                      CompanyName=b'"half',
                      DepartmentName=b"a=b ; [c]",
                      EMailAddress=b"\tadmin@example.com")
        for writer in (POSIX, WIN32):
            with self.subTest(writer=writer.command[-1]):
                os.remove(os.path.join(self.module_dir, "SSL", "SSL.INI")) if os.path.exists(
                    os.path.join(self.module_dir, "SSL", "SSL.INI")) else None
                self.assertEqual(writer.write_all(self.module_dir, tricky), ["ok"] * len(KEYS))
                self.assertEqual(POSIX.read_all(self.module_dir), WIN32.read_all(self.module_dir))

    def test_same_file_from_both_writers(self):
        # Written in the wizard's order into a new file, both writers list
        # the keys alike; line ends may differ.
        WIN32.write_all(self.module_dir, VALUES)
        win32_text = self.profile().replace(b"\r\n", b"\n")
        os.remove(os.path.join(self.module_dir, "SSL", "SSL.INI"))
        POSIX.write_all(self.module_dir, VALUES)
        posix_text = self.profile().replace(b"\r\n", b"\n")
        self.assertEqual(posix_text, win32_text)


if __name__ == "__main__":
    if not NATIVE_BIN or not WIN32_BIN:
        print("no POSIX build named: skipped")
        sys.exit(SKIP)
    for tool in (os.path.join(NATIVE_BIN, "profile_tool"),
                 os.path.join(WIN32_BIN, "profile_tool.exe")):
        if not os.path.exists(tool):
            print("missing", tool)
            sys.exit(1)
    unittest.main(argv=sys.argv[:1], verbosity=2)
