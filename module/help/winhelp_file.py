"""Writes a Help as a classic WinHelp 3.1 file, the format the platform's
help viewer reads (WinHelpA opens it at a topic's context number).

The file, as the authors of help decompilers describe it: a 16-byte header;
internal files, each behind a 9-byte file header; and an internal directory,
a B+ tree of the files' names and offsets. The internal files written:

  |SYSTEM    format version 3.1 without compression; the help's title and
             the contents topic
  |TOPIC     4 KB topic blocks in the LZ77 form, written with literals
             only (nothing is compressed); each topic fills a block of its
             own (a topic header record, then one text record per
             paragraph, the first the topic's heading), so that a topic's
             offset is its block number
  |CONTEXT   B+ tree from the hash of each topic's context name to the topic
  |CTXOMAP   the context numbers that HELP_CONTEXT asks for, to the topics
  |TTLBTREE  B+ tree from each topic to its title
  |FONT      the fonts the text records name
  |KWBTREE, |KWDATA, |KWMAP  the keyword index: each topic under its title

A link is a topic jump in its text record: the viewer shows it as a hotspot
and jumps to the topic whose context name has the hash it carries.
"""
import struct

TOPIC_BLOCK_SIZE = 4096
BLOCK_HEADER_SIZE = 12
# A block's data is stored in the LZ77 form, which places each block's
# records 16 KB apart whatever the block holds; the viewer counts topic
# offsets in those units. The form is written with literal bytes only
# (one flag byte of 0 before each 8 bytes), so that a topic's records
# take 9/8 of their size in the block.
BLOCK_DATA_SIZE = 16384
BLOCK_ROOM = (TOPIC_BLOCK_SIZE - BLOCK_HEADER_SIZE) // 9 * 8
TOPIC_LINK_SIZE = 21
TOPIC_HEADER_SIZE = 28

HELP_MAGIC = 0x00035F3F
BTREE_MAGIC = 0x293B
SYSTEM_MAGIC = 0x036C
SYSTEM_MINOR_31 = 21
SYSTEM_TITLE = 1
SYSTEM_CONTENTS = 3
SYSTEM_WINDOW = 6
SYSTEM_LZ77_4K = 4
WINDOW_NAME_VALID = 0x0002
WINDOW_CAPTION_VALID = 0x0004
FILE_FLAGS = 4

RECORD_TOPIC_HEADER = 2
RECORD_TEXT = 0x20

# Text record commands.
CMD_FONT = 0x80
CMD_END_PARAGRAPH = 0x82
CMD_END_HOTSPOT = 0x89
CMD_TOPIC_JUMP = 0xE3
CMD_END = 0xFF

# Paragraph flags: which values follow.
SPACING_ABOVE = 0x0002
LEFT_INDENT = 0x0010
FIRST_LINE_INDENT = 0x0040

# Fonts (sizes in half points): the body and the topic's heading.
FACE_NAME = "MS Sans Serif"
FACE_NAME_SIZE = 20
FONT_BODY = 0
FONT_HEADING = 1
FONTS = [  # bold, half points
    (False, 20),
    (True, 24),
]
FAMILY_SWISS = 3
# Metrics of paragraphs, in half points as the old font descriptors say.
PARAGRAPH_SPACING = 12
ITEM_INDENT = 36

ENCODING = "cp1252"

# The hash of a context name: the viewer finds a context by it.
_HASH_TABLE = bytes.fromhex(
    "00D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"
    "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEF"
    "F00BF2F3F4F5F6F7F8F9FAFBFCFD0CFF"
    "0A0102030405060708090A0B0C0D0E0F"
    "101112131415161718191A1B1C1D1E1F"
    "202122232425262728292A0B0C0D0E0D"
    "101112131415161718191A1B1C1D1E1F"
    "202122232425262728292A2B2C2D2E2F"
    "505152535455565758595A5B5C5D5E5F"
    "606162636465666768696A6B6C6D6E6F"
    "707172737475767778797A7B7C7D7E7F"
    "808182830B85868788898A8B8C8D8E8F"
    "909192939495969798999A9B9C9D9E9F"
    "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"
    "B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF"
    "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF")


def context_hash(name):
    """The hash of a context name, as a signed 32-bit value."""
    value = 0
    for byte in name.encode(ENCODING):
        step = _HASH_TABLE[byte]
        value = (value * 43 + (step - 256 if step > 127 else step)) & 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def context_name(number):
    """The context name of a topic: the usual name for a mapped number."""
    return "IDH_%d" % number


def topic_offset(block):
    """A topic's offset: its block in the high 17 bits, no characters before."""
    return block * 0x8000


def topic_pos(block, offset):
    """The place of a topic link: its block and its offset in the block's data."""
    return BLOCK_HEADER_SIZE + block * BLOCK_DATA_SIZE + offset


# --- the compressed numbers of text records


def compressed_unsigned_short(value):
    if value < 128:
        return bytes([value * 2])
    return bytes([(value % 128) * 2 + 1, value // 128])


def compressed_signed_short(value):
    if -64 <= value < 64:
        return bytes([(value + 64) * 2])
    biased = value + 16384
    return bytes([(biased % 128) * 2 + 1, biased // 128])


def compressed_signed_long(value):
    if -16384 <= value < 16384:
        return struct.pack("<H", (value + 16384) * 2)
    biased = value + 67108864
    return struct.pack("<HH", (biased % 32768) * 2 + 1, biased // 32768)


def literal_lz77(data):
    """Data in the LZ77 form without any back reference: a flag byte of 0
    (eight literals follow) before each eight bytes."""
    out = bytearray()
    for at in range(0, len(data), 8):
        out.append(0)
        out += data[at:at + 8]
    return bytes(out)


# --- topics


class _Record:
    def __init__(self, kind, data1, data2):
        self.kind = kind
        self.data1 = data1
        self.data2 = data2

    def size(self):
        return TOPIC_LINK_SIZE + len(self.data1) + len(self.data2)


# Every text the writer reports.
TOO_LARGE = {
    "topic": "topic %d does not fit one topic block of %d bytes (%d bytes)",
    "tree": "a B+ tree of %d entries does not fit one page",
}


class HelpTooLarge(Exception):
    pass


def _paragraph_record(help_, runs, font, flags, values):
    """A text record of one paragraph: its layout and commands in LinkData1,
    its strings in LinkData2 (one string before each command)."""
    commands = bytearray()
    strings = bytearray()
    pending = [b""]

    def command(code, argument=b""):
        strings.extend(pending[0] + b"\0")
        pending[0] = b""
        commands.append(code)
        commands.extend(argument)

    command(CMD_FONT, struct.pack("<h", font))
    for run in runs:
        if isinstance(run, str):
            pending[0] += run.encode(ENCODING)
            continue
        command(CMD_TOPIC_JUMP,
                struct.pack("<l", context_hash(context_name(run.target))))
        pending[0] = help_.link_text(run).encode(ENCODING)
        command(CMD_END_HOTSPOT)
    command(CMD_END_PARAGRAPH)
    command(CMD_END)
    layout = bytes([0, 0x80]) + struct.pack("<HH", 0, flags)
    for value in values:
        layout += compressed_signed_short(value)
    data2 = bytes(strings)
    data1 = (compressed_signed_long(len(data2)) + compressed_unsigned_short(len(data2)) +
             layout + bytes(commands))
    return _Record(RECORD_TEXT, data1, data2)


def _topic_records(help_, topic):
    # The header's fields are filled in once every record's place is known.
    records = [_Record(RECORD_TOPIC_HEADER, bytes(TOPIC_HEADER_SIZE),
                       topic.title.encode(ENCODING) + b"\0")]
    records.append(_paragraph_record(help_, [topic.title], FONT_HEADING, 0, []))
    for paragraph in topic.paragraphs:
        if paragraph.kind == "item":
            records.append(_paragraph_record(
                help_, ["- "] + paragraph.runs, FONT_BODY,
                SPACING_ABOVE | LEFT_INDENT | FIRST_LINE_INDENT,
                [PARAGRAPH_SPACING, ITEM_INDENT, -ITEM_INDENT // 3]))
        else:
            records.append(_paragraph_record(help_, paragraph.runs, FONT_BODY, SPACING_ABOVE,
                                             [PARAGRAPH_SPACING]))
    return records


def _topic_file(help_):
    """The |TOPIC file: one block per topic."""
    blocks = []
    topics = [_topic_records(help_, topic) for topic in help_.topics]
    # Where each record lies.
    places = []
    for block, records in enumerate(topics):
        offset = 0
        for record in records:
            places.append((block, offset))
            offset += record.size()
        if offset > BLOCK_ROOM:
            raise HelpTooLarge(TOO_LARGE["topic"] % (help_.topics[block].number, BLOCK_ROOM,
                                                     offset))
    positions = [topic_pos(block, offset) for block, offset in places]
    headers = []
    index = 0
    for block, records in enumerate(topics):
        headers.append(index)
        index += len(records)
    index = 0
    for block, records in enumerate(topics):
        first = index
        data = bytearray()
        for number, record in enumerate(records):
            at = index + number
            previous = positions[at - 1] if at > 0 else -1
            following = positions[at + 1] if at + 1 < len(positions) else -1
            if record.kind == RECORD_TOPIC_HEADER:
                size = sum(r.size() for r in records)
                next_topic = positions[headers[block + 1]] if block + 1 < len(topics) else -1
                record.data1 = struct.pack("<lllllll", size, -1, -1, block, -1,
                                           positions[at + 1], next_topic)
            data += struct.pack("<llllLB", record.size(), len(record.data2), previous,
                                following, TOPIC_LINK_SIZE + len(record.data1), record.kind)
            data += record.data1 + record.data2
        index += len(records)
        last_before = positions[first - 1] if first > 0 else -1
        header = struct.pack("<lll", last_before, positions[first], positions[first])
        stored = literal_lz77(bytes(data))
        blocks.append(header + stored + bytes(TOPIC_BLOCK_SIZE - BLOCK_HEADER_SIZE - len(stored)))
    return b"".join(blocks)


# --- the other internal files


def _system_file(help_):
    data = struct.pack("<HHHlH", SYSTEM_MAGIC, SYSTEM_MINOR_31, 1, 0, SYSTEM_LZ77_4K)
    title = help_.title.encode(ENCODING) + b"\0"
    data += struct.pack("<HH", SYSTEM_TITLE, len(title)) + title
    data += struct.pack("<HHl", SYSTEM_CONTENTS, 4, topic_offset(0))
    # The main window, so that its caption is the help's title wherever the
    # viewer opens it.
    window = struct.pack("<H10s9s51shhhhhLL", WINDOW_NAME_VALID | WINDOW_CAPTION_VALID, b"",
                         b"main", help_.title.encode(ENCODING)[:50], 0, 0, 0, 0, 0, 0, 0)
    data += struct.pack("<HH", SYSTEM_WINDOW, len(window)) + window
    return data


def _font_file():
    face = FACE_NAME.encode(ENCODING).ljust(FACE_NAME_SIZE, b"\0")
    descriptors = b"".join(
        struct.pack("<BBBH3s3s", 1 if bold else 0, half_points, FAMILY_SWISS, 0,
                    b"\0\0\0", b"\xff\xff\xff") for bold, half_points in FONTS)
    header = struct.pack("<HHHH", 1, len(FONTS), 8, 8 + len(face))
    return header + face + descriptors


def _ctxomap_file(help_):
    entries = sorted((topic.number, block) for block, topic in enumerate(help_.topics))
    return struct.pack("<h", len(entries)) + b"".join(
        struct.pack("<ll", number, topic_offset(block)) for number, block in entries)


def _btree(structure, entries, page_size, flags=0x0002):
    """A B+ tree of one leaf page; entries are (key, bytes) sorted by key."""
    body = b"".join(data for _, data in entries)
    leaf_header = 8
    if leaf_header + len(body) > page_size:
        raise HelpTooLarge(TOO_LARGE["tree"] % len(entries))
    page = struct.pack("<Hhhh", page_size - leaf_header - len(body), len(entries), -1, -1) + body
    page += bytes(page_size - len(page))
    header = struct.pack("<HHH16shhhhhhl", BTREE_MAGIC, flags, page_size,
                         structure.encode("ascii").ljust(16, b"\0"), 0, 0, 0, -1, 1, 1,
                         len(entries))
    return header + page


def _context_file(help_):
    entries = []
    for block, topic in enumerate(help_.topics):
        value = context_hash(context_name(topic.number))
        entries.append((value, struct.pack("<ll", value, topic_offset(block))))
    return _btree("L4", sorted(entries), 0x0800)


def _title_file(help_):
    entries = [(topic_offset(block), struct.pack("<l", topic_offset(block)) +
                topic.title.encode(ENCODING) + b"\0")
               for block, topic in enumerate(help_.topics)]
    return _btree("Lz", entries, 0x0800)


def _keyword_files(help_):
    """The keyword index (each topic under its title), which the viewer's
    index lists: |KWBTREE from keyword to its place in |KWDATA, |KWDATA the
    topics' offsets, |KWMAP where the leaf page's first keyword is."""
    keywords = sorted(((topic.title, block) for block, topic in enumerate(help_.topics)),
                      key=lambda entry: entry[0].lower())
    data = b"".join(struct.pack("<l", topic_offset(block)) for _, block in keywords)
    entries = [(title.lower(), title.encode(ENCODING) + b"\0" + struct.pack("<hl", 1, 4 * index))
               for index, (title, _) in enumerate(keywords)]
    return {
        "|KWBTREE": _btree("F24", entries, 0x0800),
        "|KWDATA": data,
        "|KWMAP": struct.pack("<lH", 0, 0),
    }


def _internal_file(content):
    return struct.pack("<llB", len(content) + 9, len(content), FILE_FLAGS) + content


def write(help_):
    """The whole file's bytes."""
    files = {
        "|CONTEXT": _context_file(help_),
        "|CTXOMAP": _ctxomap_file(help_),
        "|FONT": _font_file(),
        "|SYSTEM": _system_file(help_),
        "|TOPIC": _topic_file(help_),
        "|TTLBTREE": _title_file(help_),
    }
    files.update(_keyword_files(help_))
    body = bytearray()
    offsets = {}
    at = 16
    for name in sorted(files):
        offsets[name] = at
        stored = _internal_file(files[name])
        body += stored
        at += len(stored)
    entries = [(name, name.encode("ascii") + b"\0" + struct.pack("<l", offsets[name]))
               for name in sorted(files)]
    directory = _internal_file(_btree("z4", entries, 0x0400, flags=0x0402))
    directory_start = at
    total = at + len(directory)
    return struct.pack("<llll", HELP_MAGIC, directory_start, -1, total) + bytes(body) + directory
