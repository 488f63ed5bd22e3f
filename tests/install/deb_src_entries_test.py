"""The deb-src entries that the Win32 OpenSSL build derives from apt's
sources: deb822 files of any name, one-line sources.list and *.list files,
each kind of entry that must or must not have a twin."""
import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "deb-src-entries.sh")

DEBIAN_SOURCES = """Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""
DEBIAN_TWINS = """Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

"""
INLINE_KEY = """Types: deb
URIs: http://archive.example.test/debian
Suites: bookworm
Components: main contrib
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ
 -----END PGP PUBLIC KEY BLOCK-----
"""
SOURCES_LIST = """# deb http://commented.example.test/debian bookworm main
deb http://deb.debian.org/debian bookworm main
  deb [signed-by=/usr/share/keyrings/k.gpg arch=amd64] http://deb.debian.org/debian-security bookworm-security main
deb-src http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main contrib
"""
SOURCES_LIST_TWINS = """deb-src http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/k.gpg arch=amd64] http://deb.debian.org/debian-security bookworm-security main
deb-src http://deb.debian.org/debian bookworm-updates main contrib
"""

# name, files under the apt directory, expected "sources" output, expected
# "list" output.
CASES = [
    ("a deb822 file of any name", {"sources.list.d/0000debian.sources": DEBIAN_SOURCES},
     DEBIAN_TWINS, ""),
    ("one-line sources.list", {"sources.list": SOURCES_LIST}, "", SOURCES_LIST_TWINS),
    ("a one-line file in sources.list.d",
     {"sources.list.d/extra.list": "deb http://extra.example.test/debian bookworm main\n"},
     "", "deb-src http://extra.example.test/debian bookworm main\n"),
    ("both kinds", {"sources.list.d/debian.sources": DEBIAN_SOURCES,
                    "sources.list": SOURCES_LIST}, DEBIAN_TWINS, SOURCES_LIST_TWINS),
    ("deb among other types",
     {"sources.list.d/a.sources": "Types: deb-src deb\nURIs: http://a.test/d\nSuites: x\n"
                                  "Components: main\n"},
     "Types: deb-src\nURIs: http://a.test/d\nSuites: x\nComponents: main\n\n", ""),
    ("field names in any case",
     {"sources.list.d/a.sources": "types: deb\nURIs: http://a.test/d\nSuites: x\n"},
     "Types: deb-src\nURIs: http://a.test/d\nSuites: x\n\n", ""),
    ("an inline signing key", {"sources.list.d/key.sources": INLINE_KEY},
     INLINE_KEY.replace("Types: deb\n", "Types: deb-src\n") + "\n", ""),
    ("deb-src only", {"sources.list.d/a.sources": "Types: deb-src\nURIs: http://a.test/d\n"
                                                  "Suites: x\nComponents: main\n"}, "", ""),
    ("a disabled paragraph",
     {"sources.list.d/a.sources": "Types: deb\nEnabled: no\nURIs: http://a.test/d\nSuites: x\n"
                                  "Components: main\n"}, "", ""),
    ("the entries written earlier",
     {"sources.list.d/debian-src.sources": DEBIAN_SOURCES,
      "sources.list.d/debian-src.list": "deb http://deb.debian.org/debian bookworm main\n"},
     "", ""),
    ("other file names", {"sources.list.d/old.sources.disabled": DEBIAN_SOURCES,
                          "sources.list.d/old.list.save": SOURCES_LIST}, "", ""),
    ("no sources at all", {}, "", ""),
]


class DebSrcEntries(unittest.TestCase):
    def test_cases(self):
        for name, files, sources, one_line in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as apt:
                os.makedirs(os.path.join(apt, "sources.list.d"))
                for path, text in files.items():
                    with open(os.path.join(apt, path), "w") as out:
                        out.write(text)
                for kind, expected in (("sources", sources), ("list", one_line)):
                    done = subprocess.run(["bash", SCRIPT, kind, apt], capture_output=True,
                                          text=True, timeout=30)
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    self.assertEqual(done.stdout, expected, kind)


if __name__ == "__main__":
    unittest.main()
