"""The module's table of fixed texts (module/common/texts.h), read by the
script tests so that they compare log lines against the same table as the
C++ tests do, never against copies.
"""
import os
import re

_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "module", "common",
                       "texts.h")
_ENTRY = re.compile(r'inline constexpr char (k\w+)\[\]\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);')
_LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def _unescape(literal):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)),
                  literal)


def _load():
    with open(_HEADER, encoding="latin-1") as header:
        source = header.read()
    return {name: "".join(_unescape(part) for part in _LITERAL.findall(value))
            for name, value in _ENTRY.findall(source)}


TEXTS = _load()
