"""The tables of fixed texts (the module's module/common/texts.h, the sample
host's sample/host/host_texts.h), read by the script tests so that they
compare lines against the same tables as the C++ code, never against copies.
"""
import os
import re

_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
_ENTRY = re.compile(r'inline constexpr char (k\w+)\[\]\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);')
_LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def _unescape(literal):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)),
                  literal)


def _load(*relative):
    with open(os.path.join(_ROOT, *relative), encoding="latin-1") as header:
        source = header.read()
    return {name: "".join(_unescape(part) for part in _LITERAL.findall(value))
            for name, value in _ENTRY.findall(source)}


TEXTS = _load("module", "common", "texts.h")
HOST_TEXTS = _load("sample", "host", "host_texts.h")
