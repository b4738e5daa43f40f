"""What `lumatree` shows of a list file, written down from the format's description.

A list file is 8-bit text. Its lines end in CR LF or LF; a line's content holds at most 8191
characters, and a longer one is read as several lines (pieces). A NUL ends a line's content.
Empty lines do not count.

    C:\\Data\\                                    optional first line: the catalogued directory
    notes.txt<TAB>120<TAB>2013.9.18<TAB>22:49.16  name, size, year.month.day, hour:minute.second
    photos\\<TAB>0<TAB>2013.9.1<TAB>10:5.0        a name ending in a backslash: a directory line
    a.jpg<TAB>34567<TAB>2013.9.1<TAB>10:5.2       a file line, relative to the last directory line
    photos\\pack.zip\\<TAB>5000<TAB>...           a directory line with a size: a catalogued archive

This module models the entries as a Linux host gets them (and `lumatree list` prints them):
'/' for '\\', a directory ending in '/', a drive root (D:\\) dropped from the front of a name,
and times as Unix times from the date read as local time. It also holds the output formats of
`lumatree list` and `lumatree find`, what find's patterns and filters select, the figures of
`lumatree info` and the groups of `lumatree duplicates`.

Local time is the zone the tests run in, TZ="CET-1CEST,M3.5.0,M10.5.0/3": UTC+1, and UTC+2 from
the last Sunday of March to the last Sunday of October (01:00 UTC both times).

Names and paths are bytes throughout: a list may hold any 8-bit text.
"""
import datetime
import functools
import re
from dataclasses import dataclass
from typing import List, Optional, Tuple

TEST_ZONE = "CET-1CEST,M3.5.0,M10.5.0/3"

LONGEST_PIECE = 8191  # characters of a line read at once
LONGEST_NAME = 1023  # characters of a name the host's record holds
INT32_MAX = 2**31 - 1
UINT64_MAX = 2**64 - 1
UNKNOWN_DOS_TIME = 0xFFFFFFFF


# --- Lines ---------------------------------------------------------------------------------------


def read_lines(data: bytes):
    """The lines of a list as the reader gets them: without their line break, cut at a NUL.

    A line whose content (CR LF or LF removed) is shorter than 8191 characters comes whole. A
    longer one comes as a piece of its first 8191 bytes, and the rest is read again as a line of
    its own; so a content of exactly 8191 characters is followed by an empty line."""
    pos = 0
    while pos < len(data):
        lf = data.find(b"\n", pos)
        end = lf if lf >= 0 else len(data)
        content_end = end - 1 if lf >= 0 and end > pos and data[end - 1] == 0x0D else end
        if lf >= 0 and content_end - pos < LONGEST_PIECE:
            piece, pos = data[pos:content_end], lf + 1
        else:
            take = min(LONGEST_PIECE, len(data) - pos)
            piece, pos = data[pos : pos + take], pos + take
        yield piece.split(b"\0", 1)[0]


def is_source_line(line: bytes) -> bool:
    return line.endswith(b"\\") and b"\t" not in line


def starts_with_drive_root(name: bytes) -> bool:
    # Any first character: the test is on the ':' and the backslash alone.
    return len(name) >= 3 and name[1:3] == b":\\"


def is_drive_root(name: bytes) -> bool:
    return len(name) == 3 and starts_with_drive_root(name)


# --- The columns after the name ------------------------------------------------------------------


@dataclass
class Fields:
    count: int = 0  # fields read, 0 to 7
    size: int = 0
    year: int = 0
    month: int = 0
    day: int = 0
    hour: int = 0
    minute: int = 0
    second: int = 0


# The columns are read as C's formatted input reads "%llu\t%d.%d.%d\t%d:%d.%d": a number skips
# white space before it and takes a sign and at least one digit; a TAB in the pattern takes any
# run of white space (none too); '.' and ':' must be the very next character. The first field
# that does not match ends the reading.
FIELD_PATTERN = ["size", "\t", "year", ".", "month", ".", "day", "\t", "hour", ":", "minute", ".",
                 "second"]
C_SPACE = b" \t\n\v\f\r"
NUMBER = re.compile(rb"[ \t\n\v\f\r]*([+-]?)([0-9]+)")


def _as_uint64(negative: bool, magnitude: int) -> int:
    # strtoull: too large reads as the largest value, whatever the sign; a negative number wraps.
    if magnitude > UINT64_MAX:
        return UINT64_MAX
    return (-magnitude) % 2**64 if negative else magnitude


def _as_int(negative: bool, magnitude: int) -> int:
    # %d reads a 64-bit long (saturating), which is then kept to 32 bits.
    value = -magnitude if negative else magnitude
    value = max(-(2**63), min(2**63 - 1, value))
    value &= 0xFFFFFFFF
    return value - 2**32 if value >= 2**31 else value


def parse_fields(rest: bytes) -> Fields:
    """The fields of the text that starts at the first TAB after the name."""
    fields = Fields()
    pos = 0
    for item in FIELD_PATTERN:
        if item == "\t":
            while pos < len(rest) and rest[pos] in C_SPACE:
                pos += 1
        elif item in ".:":
            if rest[pos : pos + 1] != item.encode():
                break
            pos += 1
        else:
            m = NUMBER.match(rest, pos)
            if not m:
                break
            negative, magnitude = m.group(1) == b"-", int(m.group(2))
            convert = _as_uint64 if item == "size" else _as_int
            setattr(fields, item, convert(negative, magnitude))
            fields.count += 1
            pos = m.end()
    return fields


# --- Times ---------------------------------------------------------------------------------------


def dos_time(fields: Fields) -> int:
    """The DOS time word of a line, UNKNOWN_DOS_TIME without a date (fewer than four fields).

    Year minus 1980 in bits 25 up, then month, day, hour, minute and second / 2 at 21, 16, 11, 5
    and 0: each shifted as it stands and the whole kept to 32 bits, so a value out of its range
    spills into its neighbours' bits (month 16 is a year more)."""
    if fields.count < 4:
        return UNKNOWN_DOS_TIME
    half_seconds = abs(fields.second) // 2 * (-1 if fields.second < 0 else 1)  # toward zero
    word = 0
    for value, shift in ((fields.year - 1980, 25), (fields.month, 21), (fields.day, 16),
                         (fields.hour, 11), (fields.minute, 5), (half_seconds, 0)):
        word |= (value & 0xFFFFFFFF) << shift
    return word & 0xFFFFFFFF


def _utc(unix_time: int) -> datetime.datetime:
    return datetime.datetime.fromtimestamp(unix_time, datetime.timezone.utc)


def last_sunday(year: int, month: int) -> datetime.date:
    day = datetime.date(year, month, 31)
    return day - datetime.timedelta(days=(day.weekday() + 1) % 7)


def _utc_offset(unix_time: int) -> int:
    """Seconds east of UTC in the test zone at a Unix time."""
    year = _utc(unix_time).year
    start, end = (
        int(datetime.datetime.combine(last_sunday(year, month), datetime.time(1))
            .replace(tzinfo=datetime.timezone.utc).timestamp())
        for month in (3, 10))
    return 7200 if start <= unix_time < end else 3600


def _wall_seconds(year: int, month: int, day: int, hour: int, minute=0, second=0) -> int:
    """Seconds from 1970 of a wall-clock reading taken as UTC, with out-of-range fields carried
    as mktime carries them: month 0 is December of the year before, day 0 the last of the month
    before, hour 24 the next day."""
    year, month0 = year + (month - 1) // 12, (month - 1) % 12
    first = datetime.datetime(year, month0 + 1, 1, tzinfo=datetime.timezone.utc)
    return int(first.timestamp()) + (day - 1) * 86400 + hour * 3600 + minute * 60 + second


def local_readings(year, month, day, hour, minute=0, second=0) -> List[int]:
    """The Unix times a local wall-clock reading can mean, earliest first: one, two in the hour
    that the end of summer time repeats, none in the hour that spring skips."""
    wall = _wall_seconds(year, month, day, hour, minute, second)
    return [wall - offset for offset in (7200, 3600) if _utc_offset(wall - offset) == offset]


def local_to_unix(year, month, day, hour, minute=0, second=0) -> int:
    """The Unix time of a local wall-clock reading: in the repeated hour the first of the two; in
    the skipped hour the standard-time reading (2:30 is then 3:30 summer time)."""
    readings = local_readings(year, month, day, hour, minute, second)
    return readings[0] if readings else _wall_seconds(year, month, day, hour, minute, second) - 3600


def _dos_fields(word: int):
    return ((word >> 25) + 1980, (word >> 21) & 15, (word >> 16) & 31, (word >> 11) & 31,
            (word >> 5) & 63, (word & 31) * 2)


def unix_time_of_dos(word: int) -> Optional[int]:
    """The Unix time a Linux host gets for a DOS time word: None when unknown, else the start of
    its local hour (local_to_unix) plus its minutes and seconds, clamped to 0..2^31-1."""
    if word == UNKNOWN_DOS_TIME:
        return None
    year, month, day, hour, minute, second = _dos_fields(word)
    start = local_to_unix(year, month, day, hour)
    return max(0, min(INT32_MAX, start + minute * 60 + second))


def local_time_text(unix_time: int, separator: str = " ") -> str:
    """"YYYY-MM-DD HH:MM:SS" in the test zone."""
    t = _utc(unix_time + _utc_offset(unix_time))
    return t.strftime("%Y-%m-%d") + separator + t.strftime("%H:%M:%S")


def parse_local_date(text: str) -> int:
    """The Unix time of a date as find's --newer and --older take it ("2013-09-01", with
    "T10:05:02" or " 10:05:02"), local time as local_to_unix reads it."""
    m = re.fullmatch(r"(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}):(\d{2}))?", text)
    return local_to_unix(*(int(p) if p is not None else 0 for p in m.groups()))


# --- Entries -------------------------------------------------------------------------------------


@dataclass
class Entry:
    path: bytes  # as printed: '/' separators, a directory ending in '/'
    size: int
    unix_time: Optional[int]  # None without a date
    directory: bool
    archive: bool  # a catalogued archive: a directory line with a size
    # Under a catalogued archive listed earlier: the archive's name as the list has it, drive
    # and all, begins the entry's name (D:\p.zip\ holds D:\p.zip\x, not C:\p.zip\x).
    inside_archive: bool

    @property
    def name(self) -> bytes:
        """The last component, without a directory's trailing '/'."""
        return self.bare_path.rsplit(b"/", 1)[-1]

    @property
    def bare_path(self) -> bytes:
        return self.path[:-1] if self.directory and self.path.endswith(b"/") else self.path


@dataclass
class ListContents:
    source: Optional[bytes]  # the source path line, None when the list has none
    entries: List[Entry]


def parse_list(data: bytes) -> ListContents:
    """The entries a Linux host browsing the list is given, in order."""
    source = None
    first = True  # no non-empty line read yet
    directory = b""  # the name of the last directory line: file lines are relative to it
    archives = set()  # names of the catalogued archives so far, as the list has them
    entries = []
    for line in read_lines(data):
        if not line:
            continue
        if first and is_source_line(line):
            source, first = line, False
            continue
        first = False
        tab = line.find(b"\t")
        name_part, rest = (line, b"") if tab < 0 else (line[:tab], line[tab:])
        directory_line = name_part == b"" or name_part.endswith(b"\\")
        if directory_line or starts_with_drive_root(name_part):
            name = name_part
        else:
            name = directory + name_part
        name = name[:LONGEST_NAME]
        fields = parse_fields(rest)
        if directory_line:
            # A directory line (a TAB at the start of a line names the top) sets the directory
            # of the file lines after it; a drive root only does that.
            directory = name
            if name_part == b"":
                continue
        if is_drive_root(name):
            continue
        stored = name
        if starts_with_drive_root(name):
            name = name[3:]
        path = name.replace(b"\\", b"/")
        # A directory line without a size is marked as one; any name ending in a separator is one
        # (a catalogued archive's line keeps its size and is recognised by the name alone).
        is_directory = (directory_line and fields.size == 0) or path.endswith(b"/")
        # A directory line whose name was cut before its backslash is reported as a file.
        archive = directory_line and is_directory and fields.size != 0
        inside = any(stored[: i + 1] in archives
                     for i in range(len(stored) - 1) if stored[i] == 0x5C)  # a backslash
        if archive:
            archives.add(stored)
        entries.append(Entry(path=path, size=fields.size,
                             unix_time=unix_time_of_dos(dos_time(fields)), directory=is_directory,
                             archive=archive, inside_archive=inside))
    return ListContents(source=source, entries=entries)


# --- How lumatree prints entries -----------------------------------------------------------------


def text_line(entry: Entry) -> bytes:
    """A line of `lumatree list`: time (19 wide), size (14 wide, right; <DIR> for a directory
    without a size), name, each two spaces apart. Time "unknown" without a date."""
    when = "unknown" if entry.unix_time is None else local_time_text(entry.unix_time)
    size = "<DIR>" if entry.directory and entry.size == 0 else str(entry.size)
    return f"{when:<19}  {size:>14}  ".encode() + entry.path + b"\n"


def json_string(data: bytes) -> bytes:
    """A JSON string of bytes: valid UTF-8 as it is, any other byte as \\u00XX."""
    named = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r",
             "\t": "\\t"}
    out = []
    for c in data.decode("utf-8", "surrogateescape"):
        if c in named:
            out.append(named[c])
        elif ord(c) < 0x20:
            out.append("\\u%04x" % ord(c))
        elif 0xDC80 <= ord(c) <= 0xDCFF:  # a byte that is not part of valid UTF-8
            out.append("\\u00%02x" % (ord(c) - 0xDC00))
        else:
            out.append(c)
    return b'"' + "".join(out).encode("utf-8") + b'"'


def json_members(entry: Entry) -> bytes:
    """The members of an entry's JSON object, without the braces."""
    unix_time = entry.unix_time
    if unix_time is None:
        when = b'"time":null,"unix_time":null'
    else:
        when = b'"time":"%s","unix_time":%d' % (local_time_text(unix_time, "T").encode(), unix_time)
    return (b'"name":' + json_string(entry.path) + b',"size":%d,' % entry.size + when +
            b',"directory":' + (b"true" if entry.directory else b"false"))


def list_json(entries: List[Entry]) -> bytes:
    """All of `lumatree list --json`: an array with one object per line."""
    if not entries:
        return b"[]\n"
    return b"[\n" + b",\n".join(b"{" + json_members(e) + b"}" for e in entries) + b"\n]\n"


CSV_HEADER = b"name,size,time,unix_time,directory"


def csv_field(data: bytes) -> bytes:
    if any(c in data for c in b',"\r\n'):
        return b'"' + data.replace(b'"', b'""') + b'"'
    return data


def csv_fields(entry: Entry) -> bytes:
    """An entry's CSV fields (no line end): name,size,time,unix_time,directory."""
    unix_time = entry.unix_time
    when = b"" if unix_time is None else local_time_text(unix_time, "T").encode()
    stamp = b"" if unix_time is None else b"%d" % unix_time
    return b",".join([csv_field(entry.path), b"%d" % entry.size, when, stamp,
                      b"true" if entry.directory else b"false"])


# --- What find selects ---------------------------------------------------------------------------


@functools.lru_cache(maxsize=None)
def simple_fold(c: str) -> str:
    """Unicode simple case folding of one character: the full folding where that is one
    character; else the lowercase letter where that is one (U+1E9E to U+00DF); else itself."""
    folded = c.casefold()
    if len(folded) == 1:
        return folded
    lower = c.lower()
    return lower if len(lower) == 1 else c


def fold_text(text: str) -> str:
    # ASCII folds to lowercase; anything else character by character.
    return text.lower() if text.isascii() else "".join(map(simple_fold, text))


def _text(data: bytes) -> str:
    # A byte that is not part of valid UTF-8 stands for itself (as a lone surrogate).
    return data.decode("utf-8", "surrogateescape")


@functools.lru_cache(maxsize=None)
def _compile_shell_pattern(pattern: str):
    """A shell pattern as a list of items: ("char", c), ("any",), ("star",), ("set", negated,
    [(low, high)...]). A backslash takes the next character literally; a '[' without its ']' is
    an ordinary character."""
    items, i = [], 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\" and i + 1 < len(pattern):
            items.append(("char", pattern[i + 1]))
            i += 2
        elif c == "*":
            items.append(("star",))
            i += 1
        elif c == "?":
            items.append(("any",))
            i += 1
        elif c == "[":
            j, negated, ranges = i + 1, False, []
            if j < len(pattern) and pattern[j] == "!":
                negated, j = True, j + 1
            start = j
            while j < len(pattern) and (pattern[j] != "]" or j == start):
                low = pattern[j]
                if low == "\\" and j + 1 < len(pattern):
                    j += 1
                    low = pattern[j]
                j += 1
                high = low
                if j + 1 < len(pattern) and pattern[j] == "-" and pattern[j + 1] != "]":
                    high = pattern[j + 1]
                    j += 2
                ranges.append((low, high))
            if j >= len(pattern):  # no closing ']'
                items.append(("char", "["))
                i += 1
            else:
                items.append(("set", negated, ranges))
                i = j + 1
        else:
            items.append(("char", c))
            i += 1
    return items


def shell_match(pattern: bytes, subject: bytes, fold: bool) -> bool:
    """Whether the whole subject matches the shell pattern (* ? [...] and \\ escapes; '*' and '?'
    match '/' too), comparing case-folded characters when fold is set."""
    f = simple_fold if fold else (lambda c: c)
    items = _compile_shell_pattern(_text(pattern))
    text = fold_text(_text(subject)) if fold else _text(subject)

    def one(item, c):
        if item[0] == "any":
            return True
        if item[0] == "char":
            return f(item[1]) == c
        _, negated, ranges = item
        return negated != any(f(lo) <= c <= f(hi) for lo, hi in ranges)

    # Classic two-pointer matching with backtracking to the last star.
    p = t = 0
    star_p, star_t = -1, 0
    while t < len(text):
        if p < len(items) and items[p][0] == "star":
            star_p, star_t = p, t
            p += 1
        elif p < len(items) and one(items[p], text[t]):
            p += 1
            t += 1
        elif star_p >= 0:
            p, star_t = star_p + 1, star_t + 1
            t = star_t
        else:
            return False
    return all(item[0] == "star" for item in items[p:])


@dataclass
class Query:
    """One `lumatree find` selection: PATTERN and its options."""
    pattern: bytes
    case: bool = False  # --case
    path: bool = False  # --path
    regex: bool = False  # --regex
    type: Optional[str] = None  # --type f|d
    size: Optional[str] = None  # --size +N|-N|N, suffix k, M or G
    newer: Optional[str] = None  # --newer DATE
    older: Optional[str] = None  # --older DATE
    archives: Optional[str] = None  # "in" (--in-archives) or "no" (--no-archives)

    def arguments(self) -> List[bytes]:
        args = []
        for flag, on in ((b"--case", self.case), (b"--path", self.path), (b"--regex", self.regex)):
            if on:
                args.append(flag)
        for flag, value in ((b"--type", self.type), (b"--size", self.size),
                            (b"--newer", self.newer), (b"--older", self.older)):
            if value is not None:
                args += [flag, value.encode()]
        if self.archives:
            args.append(b"--in-archives" if self.archives == "in" else b"--no-archives")
        return args + [b"--", self.pattern]


SIZE_UNITS = {"": 1, "k": 1024, "M": 1024**2, "G": 1024**3}


def size_passes(size: int, test: str) -> bool:
    m = re.fullmatch(r"([+-]?)(\d+)([kMG]?)", test)
    bound = int(m.group(2)) * SIZE_UNITS[m.group(3)]
    return {"+": size > bound, "-": size < bound, "": size == bound}[m.group(1)]


def selects(query: Query, entry: Entry) -> bool:
    """Whether find prints the entry."""
    subject = entry.bare_path if query.path else entry.name
    if query.regex:
        # Python's syntax shares the forms the tests use, bar the character classes.
        regex = _text(query.pattern).replace("[:digit:]", "0-9")
        if not re.search(regex, _text(subject), 0 if query.case else re.IGNORECASE):
            return False
    elif not shell_match(query.pattern, subject, fold=not query.case):
        return False
    if query.type is not None and (query.type == "d") != entry.directory:
        return False
    if query.size is not None and not size_passes(entry.size, query.size):
        return False
    for date, later in ((query.newer, True), (query.older, False)):
        if date is None:
            continue
        bound, t = parse_local_date(date), entry.unix_time
        if t is None or not (t > bound if later else t < bound):
            return False
    if query.archives == "in" and not entry.inside_archive:
        return False
    if query.archives == "no" and entry.inside_archive:
        return False
    return True



# --- What info counts ----------------------------------------------------------------------------


@dataclass
class Figures:
    """What `lumatree info` says of a list. Sums are exact, however large."""
    source: Optional[bytes]  # the source line as the host names it ('/' for '\\'), or None
    files: int = 0  # every entry that is not a directory, inside archives too
    directories: int = 0  # directories that are not catalogued archives
    archives: int = 0
    bytes: int = 0  # files and archives that are not inside an archive
    files_in_archives: int = 0
    bytes_in_archives: int = 0
    oldest: Optional[int] = None  # Unix times; None when no entry has one
    newest: Optional[int] = None


def info_figures(contents: ListContents) -> Figures:
    source = contents.source
    f = Figures(source=None if source is None else source.replace(b"\\", b"/"))
    for e in contents.entries:
        if e.archive:
            f.archives += 1
        elif e.directory:
            f.directories += 1
        else:
            f.files += 1
            if e.inside_archive:
                f.files_in_archives += 1
                f.bytes_in_archives += e.size
        if (e.archive or not e.directory) and not e.inside_archive:
            f.bytes += e.size
    times = [e.unix_time for e in contents.entries if e.unix_time is not None]
    if times:
        f.oldest, f.newest = min(times), max(times)
    return f


def info_text(list_path: bytes, f: Figures) -> List[bytes]:
    """The lines of `lumatree info` for one list: "LIST:", then a label padded to 13 characters
    after two spaces and its value."""
    def when(t):
        return b"unknown" if t is None else local_time_text(t).encode()

    rows = [(b"source", b"none" if f.source is None else f.source),
            (b"files", b"%d" % f.files), (b"directories", b"%d" % f.directories),
            (b"archives", b"%d" % f.archives), (b"bytes", b"%d" % f.bytes),
            (b"in archives", b"%d files, %d bytes" % (f.files_in_archives, f.bytes_in_archives)),
            (b"oldest", when(f.oldest)), (b"newest", when(f.newest))]
    return [list_path + b":\n"] + [b"  %-13s%s\n" % (label, value) for label, value in rows]


def info_json(list_path: bytes, f: Figures) -> bytes:
    """The line of `lumatree info --json` for one list."""
    def when(t):
        return b"null" if t is None else b'"%s"' % local_time_text(t, "T").encode()

    source = b"null" if f.source is None else json_string(f.source)
    return (b'{"list":' + json_string(list_path) + b',"source":' + source +
            b',"files":%d,"directories":%d,"archives":%d,"bytes":%d,"files_in_archives":%d,'
            b'"bytes_in_archives":%d' % (f.files, f.directories, f.archives, f.bytes,
                                         f.files_in_archives, f.bytes_in_archives) +
            b',"oldest":' + when(f.oldest) + b',"newest":' + when(f.newest) + b"}\n")


# --- What duplicates groups ----------------------------------------------------------------------


@dataclass
class DuplicateGroup:
    key: bytes  # the name as the group compares it: folded unless --case, b"" with --by size
    name: Optional[bytes]  # the first place's name as its list has it; None with --by size
    size: int
    places: List[Tuple[int, bytes]]  # (the list's index among those read, path), in list order

    @property
    def wasted(self) -> int:
        """The bytes the copies beyond the first take, exactly."""
        return self.size * (len(self.places) - 1)


def duplicate_groups(entry_lists: List[List[Entry]], by: str = "name", min_size: int = 1,
                     case: bool = False, list_names=None) -> List[DuplicateGroup]:
    """The groups `lumatree duplicates` prints, in its order. A file, or a catalogued archive (a
    file where it came from), of at least min_size bytes is keyed by its name (case-folded as
    find folds it, unless case) and size, or by size alone; a key found in two places or more
    (a place is a list file, by list_names when given, and a path: the same one twice, or one
    list given twice, is one place) is a group. Groups that waste most come first; then the
    larger size; then the key's bytes."""
    groups = {}
    for index, entries in enumerate(entry_lists):
        for e in entries:
            if (e.directory and not e.archive) or e.size < min_size:
                continue
            if by == "size":
                key = b""
            elif case:
                key = e.name
            else:
                key = fold_text(_text(e.name)).encode("utf-8", "surrogateescape")
            group, seen = groups.setdefault(
                (e.size, key), (DuplicateGroup(key, None if by == "size" else e.name, e.size, []),
                                set()))
            place = (index if list_names is None else list_names[index], e.path)
            if place not in seen:
                seen.add(place)
                group.places.append((index, e.path))
    found = [group for group, _ in groups.values() if len(group.places) > 1]
    return sorted(found, key=lambda g: (-g.wasted, -g.size, g.key))


def duplicates_text(group: DuplicateGroup, list_paths: List[bytes]) -> List[bytes]:
    """A group's lines: "NAME  SIZE bytes  COUNT places  WASTED bytes wasted" (no name with
    --by size), then "  LIST: PATH" for each place."""
    head = b"" if group.name is None else group.name + b"  "
    head += b"%d bytes  %d places  %d bytes wasted\n" % (group.size, len(group.places),
                                                         group.wasted)
    return [head] + [b"  " + list_paths[i] + b": " + path + b"\n" for i, path in group.places]


def duplicates_json(group: DuplicateGroup, list_paths: List[bytes]) -> bytes:
    name = b"null" if group.name is None else json_string(group.name)
    places = b",".join(b'{"list":' + json_string(list_paths[i]) + b',"path":' + json_string(path)
                       + b"}" for i, path in group.places)
    return (b'{"name":' + name + b',"size":%d,"count":%d,"wasted":%d,"places":['
            % (group.size, len(group.places), group.wasted) + places + b"]}\n")


def duplicates_summary(groups: List[DuplicateGroup]) -> bytes:
    """What the text form ends with on standard error."""
    return b"lumatree: %d groups of duplicates, %d bytes in the copies beyond the first\n" % (
        len(groups), sum(g.wasted for g in groups))
