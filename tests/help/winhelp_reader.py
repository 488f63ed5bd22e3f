"""A reader of classic WinHelp 3.1 files for the tests, written from the
format's public description and on its own (it shares no code with our
generator): the header, the internal directory, and the internal files
|SYSTEM, |CONTEXT, |CTXOMAP, |FONT, |TTLBTREE and |TOPIC (topic blocks
stored plain or LZ77-compressed), with the topics' paragraphs and jumps.
Any inconsistency raises FormatError."""
import struct


class FormatError(Exception):
    pass


def check(condition, what):
    if not condition:
        raise FormatError(what)


def lz77(data, limit):
    out = bytearray()
    at = 0
    while at < len(data) and len(out) < limit:
        flags = data[at]
        at += 1
        for bit in range(8):
            if at >= len(data) or len(out) >= limit:
                break
            if flags & (1 << bit):
                word = struct.unpack_from("<H", data, at)[0]
                at += 2
                back, length = (word & 0x0FFF) + 1, (word >> 12) + 3
                check(back <= len(out), "an LZ77 reference before the start")
                for _ in range(length):
                    out.append(out[-back])
            else:
                out.append(data[at])
                at += 1
    return bytes(out)


def context_hash(name):
    """The hash of a context name, from the format's description: characters
    weighed by the table, each step times 43."""
    table = {}
    for ch in range(256):
        table[ch] = ch
    for ch in range(ord("0"), ord("9") + 1):
        table[ch] = ch - ord("0")
    table[ord("0")] = 10
    for ch in range(ord("A"), ord("Z") + 1):
        table[ch] = 0x11 + ch - ord("A")
        table[ch + 32] = 0x11 + ch - ord("A")
    table[ord("_")] = 0x0D
    table[ord(".")] = 0x0C
    value = 0
    for byte in name.encode("ascii"):
        check(byte in table and (chr(byte).isalnum() or chr(byte) in "_."),
              "a character a context name may not hold")
        value = (value * 43 + table[byte]) & 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


class HelpFile:
    def __init__(self, data):
        self.data = data
        magic, directory, free, size = struct.unpack_from("<llll", data, 0)
        check(magic == 0x00035F3F, "the header's magic number")
        check(size == len(data), "the header's file size")
        check(free == -1, "a free list in a new file")
        self.files = {name: self._internal(offset)
                      for name, offset in self._btree_leaves(self._internal(directory), "z4")}

    def _internal(self, offset):
        check(0 < offset and offset + 9 <= len(self.data), "an internal file outside the file")
        reserved, used, _ = struct.unpack_from("<llB", self.data, offset)
        check(reserved >= used + 9 and offset + reserved <= len(self.data),
              "an internal file's sizes")
        return self.data[offset + 9:offset + 9 + used]

    def _btree_leaves(self, content, structure):
        (magic, _, page_size, kind, _, _, root, minus_one, pages, levels,
         entries) = struct.unpack_from("<HHH16shhhhhhl", content, 0)
        check(magic == 0x293B, "a B+ tree's magic number")
        check(kind.rstrip(b"\0").decode() == structure, "a B+ tree's structure")
        check(minus_one == -1 and levels == 1 and pages == 1 and root == 0,
              "a B+ tree of one leaf page")
        page = content[38:38 + page_size]
        check(len(page) == page_size, "a B+ tree page cut short")
        unused, count, previous, following = struct.unpack_from("<Hhhh", page, 0)
        check(count == entries and previous == -1 and following == -1, "the leaf page")
        at = 8
        found = []
        for _ in range(count):
            key, at = self._field(page, at, structure[0])
            value, at = self._field(page, at, structure[1])
            found.append((key, value))
        check(page_size - at == unused, "the leaf page's unused bytes")
        return found

    @staticmethod
    def _field(page, at, kind):
        if kind in "zF":
            end = page.index(b"\0", at)
            return page[at:end].decode("cp1252"), end + 1
        return struct.unpack_from("<l", page, at)[0], at + 4

    # --- the internal files

    def system(self):
        content = self.files["|SYSTEM"]
        magic, minor, major, _, flags = struct.unpack_from("<HHHlH", content, 0)
        check(magic == 0x036C and major == 1 and minor > 16, "the |SYSTEM header")
        records = {}
        at = 12
        while at < len(content):
            kind, size = struct.unpack_from("<HH", content, at)
            records.setdefault(kind, []).append(content[at + 4:at + 4 + size])
            at += 4 + size
        check(at == len(content), "a |SYSTEM record cut short")
        return flags, records

    def title(self):
        _, records = self.system()
        return records[1][0].rstrip(b"\0").decode("cp1252")

    def contents_offset(self):
        _, records = self.system()
        return struct.unpack("<l", records[3][0])[0]

    def context(self):
        return dict(self._btree_leaves(self.files["|CONTEXT"], "L4"))

    def context_map(self):
        content = self.files["|CTXOMAP"]
        count = struct.unpack_from("<h", content, 0)[0]
        check(len(content) == 2 + 8 * count, "the |CTXOMAP size")
        return dict(struct.unpack_from("<ll", content, 2 + 8 * i) for i in range(count))

    def titles(self):
        return dict(self._btree_leaves(self.files["|TTLBTREE"], "Lz"))

    def keywords(self):
        """Each keyword of the index: the topic offsets it leads to."""
        data = self.files["|KWDATA"]
        content = self.files["|KWBTREE"]
        page = content[38:]
        count = struct.unpack_from("<h", page, 2)[0]
        at = 8
        found = {}
        for _ in range(count):
            end = page.index(b"\0", at)
            keyword = page[at:end].decode("cp1252")
            times, offset = struct.unpack_from("<hl", page, end + 1)
            at = end + 7
            check(offset + 4 * times <= len(data), "a keyword's topics outside |KWDATA")
            found[keyword] = [struct.unpack_from("<l", data, offset + 4 * i)[0]
                              for i in range(times)]
        return found

    def fonts(self):
        content = self.files["|FONT"]
        faces, count, face_at, descriptor_at = struct.unpack_from("<HHHH", content, 0)
        face_size = (descriptor_at - face_at) // faces
        names = [content[face_at + i * face_size:face_at + (i + 1) * face_size]
                 .split(b"\0")[0].decode() for i in range(faces)]
        fonts = []
        for i in range(count):
            attributes, half_points, _, face = struct.unpack_from(
                "<BBBH", content, descriptor_at + 11 * i)
            check(face < faces, "a font's face name")
            fonts.append((names[face], half_points, bool(attributes & 1)))
        return fonts

    # --- topics

    def topic_data(self):
        """The |TOPIC file as one buffer of decompressed block data, and the
        size each block's data takes in TOPICPOS units."""
        flags, _ = self.system()
        compressed = flags in (4, 8)
        block_size = 2048 if flags == 8 else 4096
        unit = 16384 if compressed else block_size - 12
        content = self.files["|TOPIC"]
        check(len(content) % block_size == 0, "|TOPIC in whole blocks")
        blocks = []
        for start in range(0, len(content), block_size):
            raw = content[start + 12:start + block_size]
            data = lz77(raw, unit) if compressed else raw
            blocks.append(data.ljust(unit, b"\0"))
        return b"".join(blocks), unit

    def topics(self):
        """Each topic: (topic offset, title, paragraphs); a paragraph is a
        list of ("text", str) and ("jump", hash, str) runs."""
        data, unit = self.topic_data()
        found = []
        position = 12
        seen = set()
        while position not in (0, -1):
            check(position not in seen, "topic links in a loop")
            seen.add(position)
            at = position - 12
            check(0 <= at < len(data) - 21, "a topic link outside |TOPIC")
            size, length2, _, following, length1, kind = struct.unpack_from("<llllLB", data, at)
            link1 = data[at + 21:at + length1]
            link2 = data[at + length1:at + size]
            check(len(link2) == length2, "a topic link's text size (phrases are not used)")
            if kind == 2:
                block = (position - 12) // unit
                found.append([block * 0x8000, link2.split(b"\0")[0].decode("cp1252"), []])
            elif kind == 0x20:
                check(found, "text before the first topic header")
                found[-1][2].append(self._paragraph(link1, link2))
            else:
                raise FormatError("a topic link of type %d" % kind)
            position = following
        return found

    @staticmethod
    def _paragraph(link1, link2):
        at = 0

        def compressed(width, signed):
            nonlocal at
            if width == 1:
                value = link1[at]
                if value & 1:
                    value = value // 2 + 128 * link1[at + 1]
                    at += 2
                    return value - 16384 if signed else value
                at += 1
                return value // 2 - 64 if signed else value // 2
            value = struct.unpack_from("<H", link1, at)[0]
            if value & 1:
                high = struct.unpack_from("<H", link1, at + 2)[0]
                at += 4
                value = value // 2 + 32768 * high
                return value - 67108864 if signed else value
            at += 2
            return value // 2 - 16384 if signed else value // 2

        compressed(2, True)  # the text's size
        length = compressed(1, False)
        check(length == len(link2), "a text record's character count")
        at += 4  # two unknown bytes and the paragraph id
        bits = struct.unpack_from("<H", link1, at)[0]
        at += 2
        if bits & 0x0001:
            compressed(2, True)
        for bit in (0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040):
            if bits & bit:
                compressed(1, True)
        check(not bits & 0x0300, "borders and tabs are not written")
        strings = link2.split(b"\0")
        runs = []
        jump = None
        index = 0
        while True:
            text = strings[index].decode("cp1252")
            index += 1
            if jump is not None:
                runs.append(("jump", jump, text))
            elif text:
                runs.append(("text", text))
            command = link1[at]
            at += 1
            if command == 0xFF:
                break
            if command == 0x80:
                at += 2
                jump = None
            elif command == 0x82:
                jump = None
            elif command == 0x89:
                jump = None
            elif command == 0xE3:
                jump = struct.unpack_from("<l", link1, at)[0]
                at += 4
            else:
                raise FormatError("a text command 0x%02X" % command)
        check(at == len(link1), "a text record's commands end where it ends")
        return runs
