"""The help's source: plain text that reads well in a diff, read into topics.

    # a comment line
    .title Title of the whole help (the viewer's title bar)
    .topic NUMBER Title of the topic
    A paragraph: lines up to the next blank line, joined by one blank.

    - A list item: a paragraph of its own, shown with a hanging indent.
      Its further lines may be indented.

A link to another topic is [[NUMBER|the text shown]], or [[NUMBER]] to show
that topic's title. NUMBER is a context number in decimal; topic 0 is the
contents and comes first. Text is printable ASCII (the help's files are
8-bit ANSI on every platform). Any line this does not describe is refused
with its line number.
"""
import re

# Every text the source reader reports; "%s" stands for the details.
ERRORS = {
    "no_title": "the help has no .title line",
    "title_twice": "a second .title line",
    "empty_title": ".title without a title",
    "bad_topic": ".topic needs a decimal context number and a title",
    "topic_twice": "topic %s is defined a second time",
    "contents_first": "the first topic must be the contents, .topic 0",
    "no_topics": "the help has no topics",
    "text_outside": "text before the first .topic line",
    "unknown_directive": "not a directive of the help source: %s",
    "bad_character": "a character that is not printable ASCII (code %s)",
    "open_link": "a link [[ without its closing ]]",
    "bad_link": "a link must be [[NUMBER]] or [[NUMBER|text]]: %s",
    "stray_bracket": "]] without a link before it",
    "missing_target": "a link to topic %s, which the help does not have",
    "empty_topic": "topic %s has no text",
}

MAX_CONTEXT = 2 ** 31 - 1


class SourceError(Exception):
    """A line of the source that cannot be read."""

    def __init__(self, line, key, detail=None):
        self.line = line
        self.text = ERRORS[key] % detail if detail is not None else ERRORS[key]
        super().__init__("line %d: %s" % (line, self.text))


class Link:
    def __init__(self, target, text, line):
        self.target = target
        self.text = text  # None: the target's title
        self.line = line


class Paragraph:
    """kind "text" or "item"; runs: str and Link, in order."""

    def __init__(self, kind, line):
        self.kind = kind
        self.line = line
        self.runs = []


class Topic:
    def __init__(self, number, title, line):
        self.number = number
        self.title = title
        self.line = line
        self.paragraphs = []


class Help:
    def __init__(self, title, topics):
        self.title = title
        self.topics = topics  # in source order, the contents first

    def topic(self, number):
        for topic in self.topics:
            if topic.number == number:
                return topic
        return None

    def link_text(self, link):
        return link.text if link.text is not None else self.topic(link.target).title


LINK = re.compile(r"\[\[(.*?)\]\]")
LINK_BODY = re.compile(r"([0-9]{1,10})(?:\|(.+))?$")
TOPIC = re.compile(r"\.topic +([0-9]{1,10}) +(\S.*)$")


def _check_characters(text, line):
    for ch in text:
        if not " " <= ch <= "~":
            raise SourceError(line, "bad_character", ord(ch))


def _line_at(pieces, position):
    """The source line of a position in a paragraph's joined text."""
    line = pieces[0][1]
    for start, number in pieces:
        if start <= position:
            line = number
    return line


def _runs(pieces, text):
    """A paragraph's joined text as str and Link runs; pieces are the
    (position, line) where each source line's text starts."""
    runs = []
    at = 0
    for match in LINK.finditer(text):
        line = _line_at(pieces, match.start())
        before = text[at:match.start()]
        if "]]" in before:
            raise SourceError(_line_at(pieces, at + before.index("]]")), "stray_bracket")
        if before:
            runs.append(before)
        body = LINK_BODY.match(match.group(1))
        if body is None or int(body.group(1)) > MAX_CONTEXT:
            raise SourceError(line, "bad_link", match.group(0))
        runs.append(Link(int(body.group(1)), body.group(2), line))
        at = match.end()
    rest = text[at:]
    if "[[" in rest:
        raise SourceError(_line_at(pieces, at + rest.index("[[")), "open_link")
    if "]]" in rest:
        raise SourceError(_line_at(pieces, at + rest.index("]]")), "stray_bracket")
    if rest:
        runs.append(rest)
    return runs


class _Lines:
    """A paragraph's source lines, read into runs once it ends."""

    def __init__(self, paragraph):
        self.paragraph = paragraph
        self.text = ""
        self.pieces = []

    def add(self, content, line):
        if self.text:
            self.text += " "
        self.pieces.append((len(self.text), line))
        self.text += content

    def finish(self):
        self.paragraph.runs = _runs(self.pieces, self.text)


def parse(text):
    """The Help read from the source's text; SourceError names the line."""
    title = None
    topics = []
    paragraph = None  # the _Lines of the paragraph being read

    def end_paragraph():
        if paragraph is not None:
            paragraph.finish()
        return None

    for number, raw in enumerate(text.split("\n"), start=1):
        line = raw[:-1] if raw.endswith("\r") else raw
        _check_characters(line, number)
        stripped = line.strip()
        if line.startswith("#"):
            continue
        if not stripped:
            paragraph = end_paragraph()
            continue
        if line.startswith("."):
            paragraph = end_paragraph()
            word = line.split(" ", 1)[0]
            if word == ".title":
                if title is not None:
                    raise SourceError(number, "title_twice")
                title = line[len(".title"):].strip()
                if not title:
                    raise SourceError(number, "empty_title")
            elif word == ".topic":
                match = TOPIC.match(line.rstrip())
                if match is None or int(match.group(1)) > MAX_CONTEXT:
                    raise SourceError(number, "bad_topic")
                context = int(match.group(1))
                if not topics and context != 0:
                    raise SourceError(number, "contents_first")
                if any(t.number == context for t in topics):
                    raise SourceError(number, "topic_twice", context)
                topics.append(Topic(context, match.group(2), number))
            else:
                raise SourceError(number, "unknown_directive", word)
            continue
        if not topics:
            raise SourceError(number, "text_outside")
        if line.startswith("- "):
            paragraph = end_paragraph()
            paragraph = _Lines(Paragraph("item", number))
            topics[-1].paragraphs.append(paragraph.paragraph)
            content = line[2:].strip()
        else:
            if paragraph is None:
                paragraph = _Lines(Paragraph("text", number))
                topics[-1].paragraphs.append(paragraph.paragraph)
            content = stripped
        paragraph.add(content, number)
    end_paragraph()
    if title is None:
        raise SourceError(1, "no_title")
    if not topics:
        raise SourceError(1, "no_topics")
    help_ = Help(title, topics)
    for topic in topics:
        if not topic.paragraphs:
            raise SourceError(topic.line, "empty_topic", topic.number)
        for paragraph_ in topic.paragraphs:
            for run in paragraph_.runs:
                if isinstance(run, Link) and help_.topic(run.target) is None:
                    raise SourceError(run.line, "missing_target", run.target)
    return help_
