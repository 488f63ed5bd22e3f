"""Writes a Help as the file that the POSIX platform's help viewer reads:
8-bit text, lines ending in LF.

    .title TITLE              first line: the help's title
    .topic NUMBER TITLE       starts a topic; the contents (0) comes first
    TEXT                      a paragraph, on one line
    - TEXT                    a list item, on one line

A blank line separates paragraphs. A link in a paragraph is
[[NUMBER|TEXT]], the text always given.
"""

ENCODING = "cp1252"


def _paragraph(help_, paragraph):
    text = ""
    for run in paragraph.runs:
        if isinstance(run, str):
            text += run
        else:
            text += "[[%d|%s]]" % (run.target, help_.link_text(run))
    return ("- " + text) if paragraph.kind == "item" else text


def write(help_):
    lines = [".title " + help_.title]
    for topic in help_.topics:
        lines.append(".topic %d %s" % (topic.number, topic.title))
        lines.append("\n\n".join(_paragraph(help_, p) for p in topic.paragraphs))
    return ("\n".join(lines) + "\n").encode(ENCODING)
