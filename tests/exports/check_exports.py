"""Each library exports exactly its expected names, undecorated.

On Win32 the names come from the DLL's export table (objdump -p); on POSIX
from the dynamic symbol table, where the module also exports DllMain for
the loader and its dialog templates for the dialog manager (on Win32 the
templates are resources).
"""
import os
import re
import subprocess
import sys
import unittest

EXPECTED_DIR = sys.argv.pop(1)
BIN = os.environ["SECLAYER_BIN"]
WIN32 = os.environ["SECLAYER_PLATFORM"] == "win32"
LIBRARIES = ["seclayer", "hostbase", "hostctl"]


def library_file(name):
    return os.path.join(BIN, name + ".dll" if WIN32 else "lib" + name + ".so")


def expected(name):
    with open(os.path.join(EXPECTED_DIR, name + ".txt")) as listing:
        names = {line.strip() for line in listing if line.strip()}
    if name == "seclayer" and not WIN32:
        names.update({"DllMain", "WinplatDialogTemplates"})
    return names


def win32_exports(path):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", path], check=True,
                          capture_output=True, text=True).stdout
    table = dump.split("[Ordinal/Name Pointer] Table", 1)[1]
    names = set()
    for line in table.splitlines()[1:]:
        match = re.match(r"\s*\[\s*\d+\]\s+(\S+)$", line)
        if not match:
            break
        names.add(match.group(1))
    return names


def posix_exports(path):
    dump = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                          capture_output=True, text=True).stdout
    return {line.split()[-1] for line in dump.splitlines()
            if len(line.split()) == 3 and line.split()[1] in "TWiRDBV"}


class ExportTables(unittest.TestCase):
    def test_each_library_exports_exactly_its_names(self):
        for name in LIBRARIES:
            path = library_file(name)
            with self.subTest(library=name):
                found = win32_exports(path) if WIN32 else posix_exports(path)
                self.assertEqual(found, expected(name))

    def test_win32_names_carry_no_stdcall_decoration(self):
        if not WIN32:
            self.skipTest("POSIX symbols are never decorated")
        for name in LIBRARIES:
            path = library_file(name)
            self.assertFalse([n for n in win32_exports(path) if "@" in n], name)


if __name__ == "__main__":
    unittest.main()
