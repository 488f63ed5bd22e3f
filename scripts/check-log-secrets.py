#!/usr/bin/env python3
"""Searches logs for the pass phrases the tests use; exit status 1 with
each hit (file, line number, phrase) when any appears, 0 otherwise.

usage: check-log-secrets.py PHRASES_FILE PATH...
A PATH that is a directory is searched whole."""
import os
import sys


def phrases(path):
    with open(path, encoding="utf-8") as listing:
        return [line.rstrip("\n") for line in listing
                if line.strip() and not line.startswith("#")]


def files(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, _, names in os.walk(path):
                for name in sorted(names):
                    yield os.path.join(root, name)
        elif os.path.exists(path):
            yield path


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    wanted = [p.encode() for p in phrases(sys.argv[1])]
    hits = 0
    searched = 0
    for name in files(sys.argv[2:]):
        searched += 1
        with open(name, "rb") as log:
            for number, line in enumerate(log, 1):
                for phrase in wanted:
                    if phrase in line:
                        hits += 1
                        print("%s:%d: %s" % (name, number, phrase.decode()))
    print("searched %d log files for %d pass phrases: %d hits" % (searched, len(wanted), hits))
    return 1 if hits else 0


if __name__ == "__main__":
    sys.exit(main())
