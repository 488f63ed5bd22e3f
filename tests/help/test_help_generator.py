"""The help generator: the WinHelp file it makes from the help's source, read
back by our own reader (header, directory, each internal file, every topic
with its text and its jumps); the file the build put beside the module is
that file (Win32) or the terminal viewer's file (POSIX); and a damaged
source line fails the build with its line number and writes nothing."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import winhelp_reader  # noqa: E402

GENERATOR = os.path.join(ROOT, "module", "help", "make_help.py")
SOURCE = os.path.join(ROOT, "module", "help", "ssl_help.txt")
BIN = os.environ.get("SECLAYER_BIN", "")

TITLE = "SSL/TLS Interface Help"
# context number: the topic's title, and a sentence of its text
TOPICS = {
    0: ("Contents", "Files in the SSL folder:"),
    11: ("Installing a certificate signed by a certificate authority",
         "the server's own certificate first, then the certificates that sign it"),
    12: ("Activating SSL", "The wizard makes both for you:"),
    13: ("Generating a certificate", "Challenge Password and Re-enter Password:"),
}
# topic: the jumps its text holds, (shown text, target context number)
JUMPS = {
    0: [("Activating SSL", 12), ("Generating a certificate", 13),
        ("Installing a certificate signed by a certificate authority", 11)],
    11: [("Generating a certificate", 13)],
    12: [("Installing a certificate signed by a certificate authority", 11),
         ("Generating a certificate", 13)],
    13: [("Installing a certificate signed by a certificate authority", 11)],
}


def generate(kind, source_text, directory):
    source = os.path.join(directory, "help.txt")
    output = os.path.join(directory, "SSL.HLP")
    with open(source, "w") as out:
        out.write(source_text)
    done = subprocess.run([sys.executable, GENERATOR, kind, source, output],
                          capture_output=True, text=True, timeout=60)
    return done, source, output


def read_source():
    with open(SOURCE) as stream:
        return stream.read()


class WinHelpFileReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as scratch:
            done, _, output = generate("winhelp", read_source(), scratch)
            assert done.returncode == 0, done.stderr
            with open(output, "rb") as stream:
                cls.data = stream.read()
        cls.help = winhelp_reader.HelpFile(cls.data)

    def test_directory_and_system(self):
        self.assertEqual(sorted(self.help.files),
                         ["|CONTEXT", "|CTXOMAP", "|FONT", "|KWBTREE", "|KWDATA", "|KWMAP",
                          "|SYSTEM", "|TOPIC", "|TTLBTREE"])
        self.assertEqual(self.help.title(), TITLE)
        flags, records = self.help.system()
        self.assertEqual(flags, 4)  # LZ77 blocks of 4 KB
        # The main window's caption is the title.
        self.assertIn(TITLE.encode(), records[6][0])
        self.assertEqual(self.help.fonts(), [("MS Sans Serif", 20, False),
                                             ("MS Sans Serif", 24, True)])

    def test_each_context_number_leads_to_its_topic(self):
        topics = {offset: (title, paragraphs)
                  for offset, title, paragraphs in self.help.topics()}
        titles = self.help.titles()
        by_hash = self.help.context()
        by_number = self.help.context_map()
        self.assertEqual(sorted(by_number), sorted(TOPICS))
        self.assertEqual(topics[self.help.contents_offset()][0], "Contents")
        for number, (title, sentence) in TOPICS.items():
            with self.subTest(number=number):
                offset = by_number[number]
                self.assertEqual(topics[offset][0], title)
                self.assertEqual(titles[offset], title)
                # The index lists the topic under its title.
                self.assertEqual(self.help.keywords()[title], [offset])
                self.assertEqual(by_hash[winhelp_reader.context_hash("IDH_%d" % number)], offset)
                paragraphs = topics[offset][1]
                # The first paragraph is the heading.
                self.assertEqual(paragraphs[0], [("text", title)])
                text = " ".join(run[-1] for paragraph in paragraphs for run in paragraph)
                self.assertIn(sentence, text)

    def test_every_jump_leads_to_the_topic_it_names(self):
        by_hash = self.help.context()
        number_of = {offset: number for number, offset in self.help.context_map().items()}
        for offset, _, paragraphs in self.help.topics():
            jumps = [(run[2], number_of[by_hash[run[1]]])
                     for paragraph in paragraphs for run in paragraph if run[0] == "jump"]
            with self.subTest(topic=number_of[offset]):
                self.assertEqual(jumps, JUMPS[number_of[offset]])

    def test_the_build_put_this_file_beside_the_module(self):
        with open(os.path.join(BIN, "SSL.HLP"), "rb") as stream:
            built = stream.read()
        if os.environ.get("SECLAYER_PLATFORM") == "win32":
            self.assertEqual(built, self.data)
        else:
            with tempfile.TemporaryDirectory() as scratch:
                _, _, output = generate("terminal", read_source(), scratch)
                with open(output, "rb") as stream:
                    self.assertEqual(built, stream.read())
            self.assertTrue(built.startswith(b".title " + TITLE.encode() + b"\n.topic 0 "))
            self.assertIn(b"[[12|Activating SSL]]", built)


GOOD = ".title T\n.topic 0 Contents\nSee [[1]].\n.topic 1 One\nText.\n"
# name, source, line and reason on standard error
DAMAGED = [
    ("no_title", ".topic 0 Contents\nText.\n", "1: the help has no .title line"),
    ("text_before_topics", ".title T\nText.\n.topic 0 C\nx\n",
     "2: text before the first .topic line"),
    ("first_topic_not_contents", ".title T\n.topic 5 Five\nx\n",
     "2: the first topic must be the contents, .topic 0"),
    ("bad_number", GOOD + ".topic x Bad\n",
     "6: .topic needs a decimal context number and a title"),
    ("no_title_of_topic", GOOD + ".topic 7\n",
     "6: .topic needs a decimal context number and a title"),
    ("topic_twice", GOOD + ".topic 1 Again\nx\n", "6: topic 1 is defined a second time"),
    ("unknown_directive", GOOD + ".topc 2 Two\n",
     "6: not a directive of the help source: .topc"),
    ("jump_to_a_missing_topic", GOOD + "\nAnd [[12|twelve]].\n",
     "7: a link to topic 12, which the help does not have"),
    ("link_left_open", GOOD + "\nSee [[1|one\nand more.\n", "7: a link [[ without its closing ]]"),
    ("link_without_number", GOOD + "See [[one]].\n",
     "6: a link must be [[NUMBER]] or [[NUMBER|text]]: [[one]]"),
    ("stray_brackets", GOOD + "x]]\n", "6: ]] without a link before it"),
    ("control_character", GOOD + "a\tb\n", "6: a character that is not printable ASCII (code 9)"),
    ("empty_topic", GOOD + ".topic 2 Two\n", "6: topic 2 has no text"),
]


class DamagedSource(unittest.TestCase):
    def test_a_good_source_builds(self):
        with tempfile.TemporaryDirectory() as scratch:
            for kind in ("winhelp", "terminal"):
                done, _, output = generate(kind, GOOD, scratch)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(os.path.getsize(output) > 0)

    def test_each_damaged_line_is_refused_with_its_number(self):
        for name, source, reason in DAMAGED:
            for kind in ("winhelp", "terminal"):
                with self.subTest(name=name, kind=kind), \
                        tempfile.TemporaryDirectory() as scratch:
                    done, path, output = generate(kind, source, scratch)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr, "%s:%s\n" % (path, reason))
                    self.assertFalse(os.path.exists(output))

    def test_a_topic_too_long_for_its_block_is_refused_not_cut(self):
        source = ".title T\n.topic 0 C\n" + "word " * 1000 + "\n"
        with tempfile.TemporaryDirectory() as scratch:
            done, path, output = generate("winhelp", source, scratch)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr, "%s: topic 0 does not fit one topic block of 3624 "
                             "bytes (5129 bytes)\n" % path)
            self.assertFalse(os.path.exists(output))
            # The terminal viewer's file has no such limit.
            done, _, output = generate("terminal", source, scratch)
            self.assertEqual(done.returncode, 0)


if __name__ == "__main__":
    unittest.main()
