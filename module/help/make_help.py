"""Builds a help file from the help's source.

    make_help.py winhelp|terminal SOURCE OUTPUT

winhelp: the classic WinHelp file that the Win32 help viewer reads;
terminal: the file that the POSIX platform's help viewer reads. A line of
the source that cannot be read fails the build with "SOURCE:LINE: reason"
on standard error, and no output is written.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import help_source  # noqa: E402
import terminal_file  # noqa: E402
import winhelp_file  # noqa: E402

USAGE = "usage: make_help.py winhelp|terminal SOURCE OUTPUT"
WRITERS = {"winhelp": winhelp_file.write, "terminal": terminal_file.write}


def main(argv):
    if len(argv) != 4 or argv[1] not in WRITERS:
        print(USAGE, file=sys.stderr)
        return 2
    _, kind, source, output = argv
    with open(source, "rb") as stream:
        text = stream.read().decode("latin-1")
    try:
        content = WRITERS[kind](help_source.parse(text))
    except help_source.SourceError as error:
        print("%s:%d: %s" % (source, error.line, error.text), file=sys.stderr)
        return 1
    except winhelp_file.HelpTooLarge as error:
        print("%s: %s" % (source, error), file=sys.stderr)
        return 1
    # Whole or not at all: a half-written help file never stays behind.
    temporary = output + ".tmp"
    with open(temporary, "wb") as stream:
        stream.write(content)
    os.replace(temporary, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
