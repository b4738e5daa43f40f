"""Random list files for the model tests: the same seed gives the same bytes.

A list is made as the module writes one (a source line, then a tree of directories and catalogued
archives in the writer's order, one column count and one leading-zero choice per field), and then,
for some lists, roughened as people write them by hand: mixed column counts, absolute names,
drive-root lines, lines starting with a TAB, odd fields, empty lines, mixed line ends.

    python3 random_lists.py SEED OUT    writes one list, to look at
"""
import random
import sys

import list_model

WORDS = [
    # ASCII, in mixed case for the case-insensitive searches
    "readme", "Report", "IMG", "photo", "Backup", "notes", "DATA", "setup", "MiXeD", "x",
    # Latin, Greek, Cyrillic, CJK, emoji
    "café", "Ünïcode", "straße", "ÆØÅ", "Élan", "Αθήνα", "λόγος", "ΣΟΦΙΑ", "Москва", "ЖУРНАЛ",
    "привет", "漢字", "写真", "東京", "😀", "🎉", "📁",
]
# Windows-1252 bytes, as an older catalogue holds them: not valid UTF-8.
CP1252_WORDS = [b"caf\xe9", b"\x80uro", b"na\xefve", b"\xc6sop"]
EXTENSIONS = [".txt", ".JPG", ".jpg", ".Doc", ".tar.gz", ".mp3", ".lst", "", ""]
ARCHIVE_EXTENSIONS = [".zip", ".ZIP", ".tar", ".7z", ".iso", ".rar"]
# What a name may hold besides words: characters that mean something to a pattern, a CSV field
# or JSON.
ODD_PIECES = [" ", "  ", "-", "_", "(1)", ".", "[x]", "*", "?", "a,b", '"q"', "'", "#", "%", "&",
              "~", "+", "=", "!", "{}", "é,"]

SIZES_HUGE = [2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**32 + 5, 2**63 - 1, 2**63, 2**64 - 1]
# Sizes in forms the writer never uses: a sign, white space, leading zeros, past 64 bits (read
# as the largest), negative (taken modulo 2^64).
ODD_SIZES = ["+7", "-1", "-0", " 12", "18446744073709551616", "99999999999999999999999",
             "-18446744073709551615", "00042"]
YEARS_ODD = [1970, 1979, 2038, 2039, 2107, 2108, 2200, 0, -1]

FIELD_SEPARATORS = ["\t", "\t", ".", ".", "\t", ":", "."]  # before columns 2 to 8


class ListMaker:
    def __init__(self, seed: int):
        self.rng = random.Random(seed)
        r = self.rng
        self.columns = r.randint(1, 8)
        self.mixed_columns = r.random() < 0.2  # hand-made: any count on any line
        self.zeros = [r.random() < 0.5 for _ in range(5)]  # months, days, hours, minutes, seconds
        self.odd = r.random() < 0.4  # odd fields, absolute names and other hand-made forms
        self.line_end = r.choice([b"\r\n", b"\r\n", b"\n", None])  # None: mixed
        self.lines = []

    # --- Names ---

    def word(self) -> bytes:
        r = self.rng
        if r.random() < 0.06:
            return r.choice(CP1252_WORDS)
        w = r.choice(WORDS)
        roll = r.random()
        if roll < 0.15:
            w = w.upper()
        elif roll < 0.3:
            w = w.lower()
        elif roll < 0.4:
            w = "".join(c.upper() if r.random() < 0.5 else c for c in w)
        return w.encode()

    def name(self, extensions=EXTENSIONS) -> bytes:
        r = self.rng
        parts = [self.word()]
        for _ in range(r.choice([0, 0, 1, 2])):
            if r.random() < 0.3:
                parts.append(r.choice(ODD_PIECES).encode())
            parts.append(r.choice([b" ", b"_", b"-", b""]) + self.word())
        if r.random() < 0.3:
            parts.append(b"%d" % r.randint(0, 999))
        return b"".join(parts) + r.choice(extensions).encode()

    # --- Fields ---

    def date_fields(self):
        r = self.rng
        year = r.randint(1981, 2030) if r.random() < 0.9 else r.choice(YEARS_ODD)
        month, day = r.randint(1, 12), r.randint(1, 31)
        hour, minute, second = r.randint(0, 23), r.randint(0, 59), r.randrange(0, 60, 2)
        if r.random() < 0.05:
            # Around a clock change: the hour that spring skips, the one autumn repeats.
            month = r.choice([3, 10])
            day = list_model.last_sunday(year if 1970 <= year <= 2107 else 2013, month).day
            hour = r.choice([1, 2, 2, 3])
        if self.odd and r.random() < 0.3:
            # Out of range: the packed word spills into the field above.
            which = r.randrange(5)
            if which == 0:
                month = r.choice([0, 13, 15, 16, 99])
            elif which == 1:
                day = r.choice([0, 32, 40])
            elif which == 2:
                hour = r.choice([24, 31, 32])
            elif which == 3:
                minute = r.choice([60, 63, 64])
            else:
                second = r.choice([1, 59, 60, 62, 63, 64, -1, -3])
        return [year, month, day, hour, minute, second]

    def number(self, value: int, zero: bool) -> str:
        return "%02d" % value if zero and 0 <= value < 10 else str(value)

    def fields(self, size: int) -> bytes:
        """The text after the name: TAB, size, TAB, date, TAB, time, as many columns as the line
        has; a one-column line still has the TAB."""
        r = self.rng
        columns = r.randint(1, 8) if self.mixed_columns else self.columns
        values = [str(size)]
        date = self.date_fields()
        values.append(str(date[0]))
        values += [self.number(v, z) for v, z in zip(date[1:], self.zeros)]
        if self.odd and r.random() < 0.15:
            values[0] = r.choice(ODD_SIZES)
        text = "\t"
        for i in range(columns - 1):
            separator = FIELD_SEPARATORS[i] if i else ""
            if self.odd and r.random() < 0.04:
                # Lenient forms: white space before a number, a sign, or a separator that stops
                # the reading there.
                separator += r.choice([" ", "  ", "\t", "+", " .", "-", ";"])
            text += separator + values[i]
        return text.encode()

    def file_size(self) -> int:
        r = self.rng
        roll = r.random()
        if roll < 0.1:
            return 0
        if roll < 0.15:
            return r.choice(SIZES_HUGE)
        return int(r.lognormvariate(8, 3)) % 2**40

    # --- Lines ---

    def add(self, name: bytes, size: int):
        self.lines.append(name + self.fields(size))

    def add_odd_line(self):
        """A line as only a hand-made list has it."""
        r = self.rng
        kind = r.randrange(7)
        drive = r.choice(b"CDEXZ")
        if kind == 0:  # an absolute file name
            self.add(b"%c:\\%s\\%s" % (drive, self.name([""]), self.name()), self.file_size())
        elif kind == 1:  # an absolute directory, with files after it
            self.add(b"%c:\\%s\\" % (drive, self.name([""])), 0)
            for _ in range(r.randint(0, 3)):
                self.add(self.name(), self.file_size())
        elif kind == 2:  # a drive root: it only sets the directory
            self.add(b"%c:\\" % drive, 0)
            for _ in range(r.randint(0, 3)):
                self.add(self.name(), self.file_size())
        elif kind == 3:  # a line starting with a TAB: back to the top
            self.lines.append(self.fields(0) if r.random() < 0.7 else b"\t")
            for _ in range(r.randint(0, 2)):
                self.add(self.name(), self.file_size())
        elif kind == 4:
            self.lines.append(r.choice([b"", b"", b" "]))
        elif kind == 5:  # a line that is a name alone, without a TAB
            self.lines.append(self.name())
        else:  # a long name: cut at 1023 characters, or a line split at 8191
            length = r.choice([1020, 1023, 1024, 1030, 8189, 8190, 8191, 8192, 9000, 17000])
            stem = (self.word() * (length // 3 + 1))[:length]
            self.add(stem + (b"\\" if r.random() < 0.3 else b""), self.file_size())

    def directory(self, path: bytes, depth: int, archive: bool, archive_depth: int):
        """A directory (or catalogued archive) at path (ending in a backslash) and its contents,
        in the writer's order: its line, its file lines, then its subdirectories."""
        r = self.rng
        size = r.choice([self.file_size() or 1, 5000, 2**32 + 5]) if archive else 0
        self.add(path, size)
        for _ in range(r.randint(0, 6)):
            self.add(self.name(), self.file_size())
            if self.odd and r.random() < 0.05:
                self.add_odd_line()
        if depth >= 4:
            return
        for _ in range(r.choice([0, 0, 1, 1, 2, 3])):
            nested = r.random() < (0.2 if archive_depth < 2 else 0)
            ext = ARCHIVE_EXTENSIONS if nested else [""]
            self.directory(path + self.name(ext) + b"\\", depth + 1, nested,
                           archive_depth + nested)

    def make(self) -> bytes:
        r = self.rng
        source = r.choice([b"C:\\Data\\", b"\\home\\ann\\Data\\", b"D:\\", None, None])
        if source is not None:
            self.lines.append(source)
        elif self.odd and r.random() < 0.2:
            self.lines.append(self.name([""]) + b"\\")  # no TAB: read as the source line
        for _ in range(r.randint(0, 8)):
            self.add(self.name(), self.file_size())
        for _ in range(r.randint(0, 5)):
            archive = r.random() < 0.3
            ext = ARCHIVE_EXTENSIONS if archive else [""]
            self.directory(self.name(ext) + b"\\", 1, archive, int(archive))
            if self.odd and r.random() < 0.5:
                self.add_odd_line()
        if self.odd:
            for _ in range(r.randint(0, 4)):
                self.lines.insert(r.randint(0, len(self.lines)), b"")
        ends = [self.line_end or r.choice([b"\r\n", b"\n"]) for _ in self.lines]
        text = b"".join(line + end for line, end in zip(self.lines, ends))
        if self.lines and r.random() < 0.2:
            text = text[: -len(ends[-1])]  # no line end after the last line
        return text


def random_list(seed: int) -> bytes:
    return ListMaker(seed).make()


def large_list(seed: int, size: int = 3 << 20) -> bytes:
    """A list of about size bytes whose lines around each MiB are long ones (near 8191
    characters), so that lines straddle the blocks a reader takes at a time."""
    r = random.Random(seed)
    lines, length = [], 0
    while length < size:
        near_block_end = (length + 20000) % (1 << 20) < 40000
        n = r.choice([8189, 8190, 8191, 8192, 8193, 5]) if near_block_end else r.choice([20, 200])
        line = b"d%d\\" % length if r.random() < 0.05 else b""
        line += (b"n%d-" % length * (n // 4 + 1))[:n]
        line += b"\t%d\t2013.9.%d\t22:49.16" % (r.randint(0, 10**6), r.randint(1, 30))
        lines.append(line + r.choice([b"\r\n", b"\n"]))
        length += len(lines[-1])
    return b"".join(lines)


if __name__ == "__main__":
    with open(sys.argv[2], "wb") as out:
        out.write(random_list(int(sys.argv[1])))
