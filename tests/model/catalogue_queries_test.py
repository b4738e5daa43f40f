#!/usr/bin/env python3
"""The `lumatree` commands that read catalogues, checked line for line against list_model over
random lists (random_lists.py) and a table of corner cases.

    LUMATREE_BINARY     the lumatree binary (default: build/release/lumatree of this tree)
    LUMATREE_MODULE     the module to load (default: the one beside the binary)
    LUMATREE_MODEL_LISTS, LUMATREE_MODEL_SEED
                        how many random lists, and the first seed (default 120 and 20130918)

Every run checks the same lists: a failure names the seed, and `random_lists.py SEED OUT` writes
that list again.
"""
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # ctest runs this from the source tree: leave it clean

import list_model as model  # noqa: E402
import random_lists  # noqa: E402

# Absolute: the command runs in the scratch folder.
BINARY = os.path.abspath(os.environ.get("LUMATREE_BINARY") or
                         os.path.join(HERE, "..", "..", "build", "release", "lumatree"))
MODULE = os.environ.get("LUMATREE_MODULE") and os.path.abspath(os.environ["LUMATREE_MODULE"])
LIST_COUNT = int(os.environ.get("LUMATREE_MODEL_LISTS", "120"))
FIRST_SEED = int(os.environ.get("LUMATREE_MODEL_SEED", "20130918"))
# Lists per find run: find takes many lists at once, and one run over several lists checks their
# order as well.
BATCH = 12
QUERIES_PER_BATCH = 25
ENVIRONMENT = dict(os.environ, TZ=model.TEST_ZONE, LANG="C.UTF-8", LC_ALL="")


def lumatree(*args, cwd=None):
    command = [BINARY] + (["--module", MODULE] if MODULE else []) + list(args)
    return subprocess.run(command, cwd=cwd, env=ENVIRONMENT, capture_output=True, timeout=120)


def has_command(name):
    return lumatree("help", name).returncode == 0


def list_has_option(option):
    return option in lumatree("help", "list").stdout


class Catalogue:
    """A list file written into the scratch folder, with what the model makes of it."""

    def __init__(self, root, relative, data, seed=None):
        self.seed = seed
        self.path = relative  # as given to lumatree, relative to root
        self.data = data
        with open(os.path.join(root, os.fsdecode(relative)), "wb") as out:
            out.write(data)
        self.contents = model.parse_list(data)
        self.entries = self.contents.entries

    @property
    def what(self):
        if self.seed is None:
            return os.fsdecode(self.path)
        return "seed %d (%s)" % (self.seed, os.fsdecode(self.path))

    def first_overlong_line(self):
        """The number (from 1) of the first line longer than the reader takes at once (its
        pieces are entries), or 0."""
        lines = self.data.split(b"\n")
        for i, line in enumerate(lines):
            if len(line[:-1] if line.endswith(b"\r") and i + 1 < len(lines) else line) \
                    > model.LONGEST_PIECE:
                return i + 1
        return 0

    @property
    def overlong(self):
        return self.first_overlong_line() != 0

    @property
    def damage(self):
        """The line info and duplicates write on standard error for this list, or None: a NUL
        byte is named before a line too long to be read whole."""
        for i, line in enumerate(self.data.split(b"\n")):
            if b"\0" in line:
                return b"lumatree: %s: not a list file or damaged: line %d holds a NUL byte\n" % (
                    self.path, i + 1)
        if self.overlong:
            return b"lumatree: %s: damaged: line %d is longer than %d characters\n" % (
                self.path, self.first_overlong_line(), model.LONGEST_PIECE)
        return None

    @property
    def valid_utf8(self):
        try:
            for e in self.entries:
                e.path.decode("utf-8")
        except UnicodeDecodeError:
            return False
        return True


def split_lines(text: bytes):
    """The lines of output, each with its "\n" (a name may hold a CR)."""
    return re.findall(rb"[^\n]*\n|[^\n]+$", text)


class LineMatcher(unittest.TestCase):
    def assertLines(self, got: bytes, want, what):
        """got, split after each line end, against the lines want (bytes, or a compiled pattern
        the whole line must match)."""
        got_lines = split_lines(got)
        for i, (line, wanted) in enumerate(zip(got_lines, want)):
            if line != wanted if isinstance(wanted, bytes) else not wanted.fullmatch(line):
                self.fail("%s: line %d differs\n  model:    %r\n  lumatree: %r"
                          % (what, i + 1, wanted, line))
        if len(got_lines) != len(want):
            extra = got_lines[len(want):] or want[len(got_lines):]
            self.fail("%s: lumatree printed %d lines, the model %d; first of the rest: %r"
                      % (what, len(got_lines), len(want), extra[0]))


def setUpModule():
    global SCRATCH, CATALOGUES
    if not os.access(BINARY, os.X_OK):
        raise RuntimeError("no lumatree binary at %s (set LUMATREE_BINARY)" % BINARY)
    SCRATCH = tempfile.TemporaryDirectory(prefix="catalogue-queries-")
    os.mkdir(os.path.join(SCRATCH.name, "lists"))
    CATALOGUES = []
    for i in range(LIST_COUNT):
        seed = FIRST_SEED + i
        # Now and then a list name that JSON and CSV must quote, or one not in UTF-8.
        name = {5: b'lists/odd, "name" %d.lst' % i, 11: b"lists/caf\xe9 %d.lst" % i}.get(
            i % 37, b"lists/%d.lst" % seed)
        CATALOGUES.append(Catalogue(SCRATCH.name, name, random_lists.random_list(seed), seed))


def tearDownModule():
    SCRATCH.cleanup()


# A hand-made list may name a directory with '/': a Linux host takes any name ending in one as a
# directory ("b/" keeps its size, but only a directory line makes a catalogued archive).
SLASH_LIST = b"a/\t0\r\nb/\t5\r\nc/d\t1\r\nb/e\t1\r\n"

# Lists that the random ones reach rarely or never, each with a reason.
CORNER_LISTS = [
    ("empty", b""),
    ("only a source line", b"C:\\Data\\\r\n"),
    ("a first line without its trailing backslash is an absolute file", b"C:\\Data\r\n"),
    ("a first line holding a TAB is an entry", b"C:\\Data\\\t0\r\n"),
    ("the source line is only the first non-empty line", b"\r\n\nC:\\Data\\\r\nsub\\\r\n"),
    ("a name without a TAB", b"notes.txt\r\nsub\\\r\nx"),
    ("two and three columns have no time", b"a\t5\r\nb\t5\t2013\r\nc\t5\t2013.9\r\n"),
    ("a TAB at the start goes back to the top", b"sub\\\t0\r\na\t1\r\n\t\r\nb\t2\r\n"),
    ("a drive root only sets the directory", b"D:\\\t0\r\nx.txt\t1\r\nD:\\y\\z.txt\t2\r\n"),
    ("catalogued archives, nested", b"p.zip\\\t5000\t2013.8.30\t9:0.0\r\nr.txt\t10\r\n"
     b"p.zip\\in.tar\\\t20\r\ndeep.txt\t1\r\np.zip\\d\\\t0\r\nq\t1\r\nafter\\\t0\r\nx\t3\r\n"),
    ("an archive on another drive holds nothing here",
     b"D:\\p.zip\\\t5\r\nx\t1\r\nC:\\p.zip\\y\t1\r\nq.zip\\\t7\r\nD:\\q.zip\\z\t1\r\n"),
    ("sizes at 32 and 64 bits", b"a\t4294967301\r\nb\t18446744073709551615\r\n"
     b"c\t18446744073709551616\r\nd\t-1\r\ne\t+12\r\nf\t-18446744073709551615\r\n"),
    ("lenient fields", b"a \t 5 \t 2013 .9.18\r\nb\t5  2013.9.18 22:49.16\r\n"
     b"c\t5\t2013.+9.-18\t+22:-1.4\r\nd\t5\t2013.9.18\t22 :49\r\ne\t5\v2013.9.18\f1:2.3 x\r\n"),
    ("fields out of range spill", b"a\t1\t2013.16.1\t0:0.0\r\nb\t1\t2013.0.0\t31:63.62\r\n"
     b"c\t1\t1970.1.1\t0:0.0\r\nd\t1\t2107.12.31\t23:59.58\r\ne\t1\t2200.1.1\r\n"
     b"f\t1\t2013.1.1\t0:0.-3\r\ng\t1\t2107.15.31\t31:63.63\r\nh\t1\t99999999999.1.1\r\n"),
    # Every hour of the days the clocks change, forth and back (a day's conversion is kept), and
    # hours that spill into them: the skipped hour reads as standard time, a repeated one as the
    # first of the two.
    ("the days the clocks change", b"".join(
        b"h%d\t1\t%s\t%d:30.2\r\n" % (h, day, h)
        for day in (b"2013.3.31", b"2013.10.27") for h in list(range(25)) + list(range(24, -1, -1)))
     + b"a\t1\t2013.3.30\t26:30.0\r\nb\t1\t2013.10.26\t26:59.58\r\nc\t1\t2013.10.0\t50:0.0\r\n"),
    ("a NUL ends the line's content", b"a\0b\t5\r\nc\t5\0\t2013.1.1\r\n\0d\t1\r\ne\t1\r\n"),
    ("CR without LF, and CR CR LF", b"a\rb\t1\r\rc\t2\r\r\nd\t3\r"),
    ("a name ending in a slash is a directory too", SLASH_LIST),
    ("names JSON must escape", b"q\"b\\s\\x\t1\r\nctl\x01\x1f\x7f\t1\r\n"
     b"bad \xc0\x80 \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82 \xf0\x9f\x98\t1\r\n"
     b"ok \xf0\x9f\x98\x80\t1\r\n"),
    ("a cut through a character", b"D:\\x\\\t0\r\n" + b"a" * 1015 + "é".encode() * 5 + b"\t1\r\n"
     b"s\\\t0\r\n" + "é".encode() * 4100 + b"\t5\r\n"),
    ("names cut at 1023 characters", b"d" * 1022 + b"\\\t0\r\nx\t1\r\n" + b"e" * 1030 + b"\\\t7\r\n"
     b"y\t1\r\n" + b"f" * 1023 + b"\t1\r\n" + b"g" * 1024 + b"\t1\r\n"),
] + [
    # Around the 8191 characters a line is read in, with either line end.
    ("a line of %d characters, %r" % (n, end), b"s\\\t0\r\n" + b"n" * (n - 5) + b"\t1234" + end +
     b"x\t1" + end)
    for n in (8189, 8190, 8191, 8192, 8193, 16382, 16383) for end in (b"\r\n", b"\n")
]


class ListCommandTest(LineMatcher):
    """`lumatree list` and `lumatree list --json`: every entry as the model reads it."""

    def check(self, catalogue):
        text = lumatree("list", catalogue.path, cwd=SCRATCH.name)
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertLines(text.stdout, [model.text_line(e) for e in catalogue.entries],
                         catalogue.what + ", list")

        json = lumatree("list", "--json", catalogue.path, cwd=SCRATCH.name)
        self.assertEqual(json.returncode, 0, json.stderr)
        want = split_lines(model.list_json(catalogue.entries))
        self.assertLines(json.stdout, want, catalogue.what + ", list --json")

    def test_random_lists(self):
        for catalogue in CATALOGUES:
            with self.subTest(catalogue.what):
                self.check(catalogue)

    def test_corner_lists(self):
        for what, data in CORNER_LISTS:
            with self.subTest(what):
                self.check(Catalogue(SCRATCH.name, b"corner.lst", data))

    def test_large_list(self):
        self.check(Catalogue(SCRATCH.name, b"large.lst", random_lists.large_list(FIRST_SEED)))

    def test_random_lists_cover_what_they_should(self):
        # The generator's reach, so that a change to it cannot quietly drop a kind of entry.
        if LIST_COUNT < 40:
            self.skipTest("too few lists to hold every kind")
        entries = [e for c in CATALOGUES for e in c.entries]
        kinds = {
            "directories": any(e.directory and not e.archive for e in entries),
            "catalogued archives": any(e.archive for e in entries),
            "archives inside archives": any(e.archive and e.inside_archive for e in entries),
            "entries without a time": any(e.unix_time is None for e in entries),
            "sizes beyond 32 bits": any(e.size >= 2**32 for e in entries),
            "times beyond 2038": any(e.unix_time == model.INT32_MAX for e in entries),
            "source lines": any(c.contents.source for c in CATALOGUES),
            "lists without one": any(c.contents.source is None for c in CATALOGUES),
            "names not in UTF-8": any(not c.valid_utf8 for c in CATALOGUES),
            "LF line ends": any(b"\n" in c.data.replace(b"\r\n", b"") for c in CATALOGUES),
            "long lines": any(len(line) > 8191 for c in CATALOGUES for line in c.data.split(b"\n")),
        }
        self.assertEqual([k for k, seen in kinds.items() if not seen], [])


@unittest.skipUnless(os.access(BINARY, os.X_OK) and list_has_option(b"--csv"),
                     "lumatree list has no --csv yet (see `lumatree help list`)")
class ListCsvTest(LineMatcher):
    """`lumatree list --csv`: RFC 4180, CRLF line ends, a header row."""

    def test_random_and_corner_lists(self):
        corners = [Catalogue(SCRATCH.name, b"corner-%d.lst" % i, data)
                   for i, (_, data) in enumerate(CORNER_LISTS)]
        for catalogue in CATALOGUES + corners:
            with self.subTest(catalogue.what):
                run = lumatree("list", "--csv", catalogue.path, cwd=SCRATCH.name)
                self.assertEqual(run.returncode, 0, run.stderr)
                want = [model.CSV_HEADER + b"\r\n"] + [model.csv_fields(e) + b"\r\n"
                                                         for e in catalogue.entries]
                self.assertLines(run.stdout, want, catalogue.what + ", list --csv")


# --- find ----------------------------------------------------------------------------------------


def batches():
    for start in range(0, len(CATALOGUES), BATCH):
        yield CATALOGUES[start : start + BATCH]


def found_line(form, list_path):
    """How find prints an entry of the list at list_path: "LIST: " and the line of list, a JSON
    object with "list" first, or a CSV row with the list first."""
    if form == "text":
        return lambda e: list_path + b": " + model.text_line(e)
    if form == "json":
        list_member = b'{"list":' + model.json_string(list_path) + b","
        return lambda e: list_member + model.json_members(e) + b"}\n"
    list_field = model.csv_field(list_path) + b","
    return lambda e: list_field + model.csv_fields(e) + b"\r\n"


def find_output(query, catalogues, form):
    """The lines `lumatree find` prints for the query over the lists."""
    lines = [b"list," + model.CSV_HEADER + b"\r\n"] if form == "csv" else []
    for c in catalogues:
        chosen = [e for e in c.entries if model.selects(query, e)]
        if form == "count":
            lines.append(c.path + b": %d\n" % len(chosen))
        else:
            lines += map(found_line(form, c.path), chosen)
    return lines


FORM_OPTIONS = {"text": [], "json": [b"--json"], "count": [b"--count"], "csv": [b"--csv"]}

SHELL_SPECIALS = "*?[]\\"
# A ']' or '}' on its own is an ordinary character, and a backslash before one is undefined.
ERE_SPECIALS = ".[()*+?{|^$\\"


class QueryMaker:
    """Random find queries for a batch of lists, built from the names and paths they hold so that
    most of them match something. query() gives a query and the lists it is to search."""

    def __init__(self, rng, catalogues):
        self.rng = rng
        self.catalogues = catalogues
        self.entries = [e for c in catalogues for e in c.entries]
        self.timed = [e for e in self.entries if e.unix_time is not None]
        # How a regular expression meets bytes that are not UTF-8 differs between libraries:
        # regular expressions search the lists in UTF-8 alone.
        self.utf8_catalogues = [c for c in catalogues if c.valid_utf8]
        self.utf8_entries = [e for c in self.utf8_catalogues for e in c.entries]

    def case_variant(self, text):
        r = self.rng
        out = []
        for c in text:
            upper, lower = c.upper(), c.lower()
            choice = r.choice([upper, lower, c])
            out.append(choice if len(choice) == 1 else c)
        return "".join(out)

    def shell_literal(self, text, vary_case):
        text = self.case_variant(text) if vary_case else text
        return "".join("\\" + c if c in SHELL_SPECIALS else c for c in text)

    def shell_pattern(self, subject: bytes, vary_case: bool) -> bytes:
        r = self.rng
        text = subject.decode("utf-8", "surrogateescape")
        plain = all(not 0xDC80 <= ord(c) <= 0xDCFF for c in text)  # valid UTF-8
        form = r.randrange(8 if plain else 4)
        cut = r.randint(0, len(text))
        if form == 0:
            pattern = self.shell_literal(text, vary_case)
        elif form == 1:
            pattern = "*" + self.shell_literal(text[cut:], vary_case)
        elif form == 2:
            pattern = self.shell_literal(text[:cut], vary_case) + "*"
        elif form == 3:
            end = r.randint(cut, len(text))
            pattern = "*" + self.shell_literal(text[cut:end], vary_case) + "*"
        else:
            # Characters as wildcards: '?', a set holding it, a range, a set without it.
            parts = []
            for c in text:
                roll = r.random()
                if roll < 0.15:
                    parts.append("?")
                elif roll < 0.25 and c not in SHELL_SPECIALS + "!-":
                    other = r.choice("xyz0")
                    parts.append("[" + other + (self.case_variant(c) if vary_case else c) + "]")
                elif roll < 0.3 and c.isascii() and c.isalnum():
                    parts.append(r.choice(["[a-z]", "[A-Z]", "[0-9]", "[!0-9]", "[!a-z]"]))
                elif roll < 0.35:
                    parts.append("*")
                else:
                    parts.append(self.shell_literal(c, vary_case))
            pattern = "".join(parts)
        if r.random() < 0.05:
            pattern = r.choice(["*", "?*", "*.[tT][xX][tT]", "*\\*", "nothing*", "*[!.]"])
        return pattern.encode("utf-8", "surrogateescape")

    def ere_literal(self, text):
        return "".join("\\" + c if c in ERE_SPECIALS else c for c in text)

    def regex(self, subject: bytes, exact_case: bool) -> bytes:
        # POSIX extended forms whose meaning Python's re shares, and whose match does not hang on
        # whether '.' or a negated set takes a character or a byte.
        r = self.rng
        text = subject.decode("utf-8")
        if not exact_case:
            # Case folding of non-ASCII letters differs between regex libraries: ASCII only.
            text = "".join(c for c in text if c.isascii()) or "a"
            text = self.case_variant(text)
        a = r.randint(0, len(text))
        b = r.randint(a, len(text))
        piece = self.ere_literal(text[a:b])
        form = r.randrange(6)
        if form == 0:
            pattern = piece
        elif form == 1:
            pattern = "^" + self.ere_literal(text[:b])
        elif form == 2:
            pattern = self.ere_literal(text[a:]) + "$"
        elif form == 3:
            pattern = "(" + piece + "|zz[0-9]+q)"
        elif form == 4:
            pattern = "^" + self.ere_literal(text[:a]) + ".*" + self.ere_literal(text[b:]) + "$"
        else:
            pattern = r.choice(["[0-9]{3}", "^[A-Za-z]+$", "(jpg|txt)$", "^.*$", "[[:digit:]]",
                                "^[^.]*$", "x+", "(ab)+"])
        return pattern.encode()

    def date(self):
        r = self.rng
        if not self.timed or r.random() < 0.1:
            return r.choice(["1970-01-01", "2013-09-01", "2038-01-19T04:14:07", "2100-01-01"])
        t = r.choice(self.timed).unix_time + r.choice([0, 0, -1, 1, -3600, 86400])
        text = model.local_time_text(max(0, t), r.choice([" ", "T"]))
        return text[:10] if r.random() < 0.2 else text

    def size(self):
        """A --size test near the sizes the lists hold, or in k, M or G."""
        r = self.rng
        size = r.choice([e.size for e in self.entries] or [0])
        form = r.randrange(4)
        if form == 0:
            # Sizes the lists hold, and one byte either side (within what find takes: 64 bits).
            bound = str(min(max(size + r.choice([0, 0, -1, 1]), 0), 2**64 - 1))
        elif form == 1:
            bound = "%d%s" % (r.randint(0, 4), r.choice("kMG"))
        elif form == 2:
            bound = r.choice(["4G", "4096", "5000", "0", "1k", "18446744073709551615"])
        else:
            bound = "%dk" % (size // 1024)
        return r.choice(["", "+", "-"]) + bound

    def query(self):
        r = self.rng
        q = model.Query(pattern=b"*")
        q.case = r.random() < 0.25
        q.path = r.random() < 0.2
        q.regex = bool(self.utf8_entries) and r.random() < 0.25
        entry = r.choice(self.utf8_entries if q.regex else self.entries)
        subject = entry.bare_path if q.path else entry.name
        if q.regex:
            q.pattern = self.regex(subject, exact_case=q.case)
        else:
            q.pattern = self.shell_pattern(subject, vary_case=not q.case or r.random() < 0.2)
        if r.random() < 0.25:
            q.type = r.choice("fd")
        if r.random() < 0.25:
            q.size = self.size()
        if r.random() < 0.3:
            if r.random() < 0.6:
                q.newer = self.date()
            if r.random() < 0.6:
                q.older = self.date()
        if r.random() < 0.25:
            q.archives = r.choice(["in", "no"])
        return q, self.utf8_catalogues if q.regex else self.catalogues


@unittest.skipUnless(os.access(BINARY, os.X_OK) and has_command("find"),
                     "lumatree has no find command yet (`lumatree help find`: unknown command)")
class FindTest(LineMatcher):
    """`lumatree find`: the entries the model selects, in list order, for random queries."""

    def corner_catalogues(self):
        # find names a list holding a NUL as damaged (see the test of unreadable lists).
        return [Catalogue(SCRATCH.name, b"corner-%d.lst" % i, data)
                for i, (_, data) in enumerate(CORNER_LISTS) if b"\0" not in data]

    def run_query(self, query, catalogues, form):
        args = FORM_OPTIONS[form] + query.arguments() + [c.path for c in catalogues]
        run = lumatree("find", *args, cwd=SCRATCH.name)
        what = "find %s over %s" % (" ".join(os.fsdecode(a) for a in args[: -len(catalogues)]),
                                    ", ".join(c.what for c in catalogues))
        self.assertFound(run, catalogues, what)
        self.assertLines(run.stdout, find_output(query, catalogues, form), what)

    def assertFound(self, run, catalogues, what):
        """A clean exit, except that find names a list with a line longer than the reader takes
        at once as damaged (see test_long_lines_are_damage)."""
        overlong = [c.path + b": damaged: " for c in catalogues if c.overlong]
        problems = split_lines(run.stderr)
        if overlong and problems:
            self.assertEqual(run.returncode, 1, what)
            for line in problems:
                self.assertTrue(any(o in line for o in overlong), "%s: %r" % (what, line))
        else:
            self.assertEqual((run.returncode, run.stderr), (0, b""), what)

    def test_every_path_is_what_list_prints(self):
        # Independent of the model: --path '*' selects every entry, printed as list prints it.
        large = Catalogue(SCRATCH.name, b"large.lst", random_lists.large_list(FIRST_SEED))
        for catalogues in list(batches()) + [self.corner_catalogues() + [large]]:
            want = b""
            for c in catalogues:
                listed = lumatree("list", c.path, cwd=SCRATCH.name)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                want += b"".join(c.path + b": " + line
                                   for line in split_lines(listed.stdout))
            found = lumatree("find", "--path", "*", *[c.path for c in catalogues],
                             cwd=SCRATCH.name)
            self.assertFound(found, catalogues, "find --path *")
            self.assertEqual(found.stdout, want)

    def test_random_queries(self):
        for n, catalogues in enumerate(batches()):
            rng = random.Random(FIRST_SEED * 1000 + n)
            maker = QueryMaker(rng, catalogues)
            if not maker.entries:
                continue
            for _ in range(QUERIES_PER_BATCH):
                query, searched = maker.query()
                form = rng.choice(["text", "text", "json", "count", "csv"])
                with self.subTest(batch=n, args=query.arguments(), form=form):
                    self.run_query(query, searched, form)

    def test_corner_lists(self):
        corners = self.corner_catalogues()
        queries = [model.Query(b"*"), model.Query(b"*", type="d"), model.Query(b"*", type="f"),
                   model.Query(b"*", archives="in"), model.Query(b"*", archives="no"),
                   model.Query(b"*", size="+4G"), model.Query(b"*", size="-1"),
                   model.Query(b"*", newer="2013-09-01"), model.Query(b"*", older="2013-09-01"),
                   model.Query(b"[a-c]*"), model.Query(b"*/*", path=True),
                   model.Query(b"^[a-e]$", regex=True)]
        for query in queries:
            for form in FORM_OPTIONS:
                with self.subTest(args=query.arguments(), form=form):
                    self.run_query(query, corners, form)

    def test_case_folding(self):
        # Simple case folding: final and medial sigma fold alike, as do the two forms of a
        # Cyrillic or accented letter; a letter that folds to two (ß to ss) does not match them.
        c = Catalogue(SCRATCH.name, b"fold.lst",
                      "λόγος\t1\r\nМосква.TXT\t2\r\nÉLAN\t3\r\nstraße\t4\r\nStrasse\t5\r\n"
                      .encode())
        cases = [("ΛΌΓΟΣ", False, ["λόγος"]), ("москва.txt", False, ["Москва.TXT"]),
                 ("élan", False, ["ÉLAN"]), ("STRASSE", False, ["Strasse"]),
                 ("STRAßE", False, ["straße"]), ("СКВА\\.t", True, ["Москва.TXT"]),
                 ("^Λ", True, ["λόγος"])]
        for pattern, regex, names in cases:
            with self.subTest(pattern):
                run = lumatree("find", *(["--regex"] if regex else []), "--", pattern, c.path,
                               cwd=SCRATCH.name)
                self.assertEqual(run.returncode, 0, run.stderr)
                got = [line.rsplit(b"  ", 1)[1].decode() for line in split_lines(run.stdout)]
                self.assertEqual(got, [n + "\n" for n in names])
                query = model.Query(pattern.encode(), regex=regex)
                self.assertLines(run.stdout, find_output(query, [c], "text"), pattern)

    def test_directory_operands(self):
        # Every *.lst below a directory, sorted by path byte for byte; no operand: the current
        # directory.
        root = os.path.join(SCRATCH.name, "tree")
        layout = ["b.lst", "A.LST", "a-b.lst", "a.lst", "a/x.Lst", "a/deeper/y.lst", "notes.txt",
                  "lst", "z.lst.bak"]
        for i, name in enumerate(layout):
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "wb") as out:
                out.write(b"f%d.txt\t%d\t2013.9.1\t10:5.0\r\n" % (i, i))
        lists = ["A.LST", "a-b.lst", "a.lst", "a/deeper/y.lst", "a/x.Lst", "b.lst"]
        run = lumatree("find", "--count", "*", "tree", cwd=SCRATCH.name)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, self.counts("tree", lists))
        run = lumatree("find", "--count", "*", cwd=root)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(run.stdout, (self.counts(None, lists), self.counts(".", lists)))

    @staticmethod
    def counts(folder, lists):
        return b"".join(b"%s: 1\n" % (n if folder is None else folder + "/" + n).encode()
                        for n in lists)

    # As list shows it (and a Linux host takes it): "<DIR>  a/", not a file "0  a/".
    def test_a_name_ending_in_a_slash_is_a_directory(self):
        catalogue = Catalogue(SCRATCH.name, b"slash.lst", SLASH_LIST)
        for query in [model.Query(b"*"), model.Query(b"*", type="d")]:
            with self.subTest(args=query.arguments()):
                self.run_query(query, [catalogue], "text")

    # A line longer than 8191 characters is read in pieces, as the module reads it, and each piece
    # is an entry of its own: find prints them all, names the list as damaged and exits with 1.
    def test_long_lines_are_damage(self):
        catalogue = Catalogue(SCRATCH.name, b"long.lst", b"n" * 9000 + b"\t1\r\nx\t2\r\n")
        run = lumatree("find", "*", catalogue.path, cwd=SCRATCH.name)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, b"lumatree: " + catalogue.path +
                         b": damaged: line 1 is longer than 8191 characters\n")
        self.assertLines(run.stdout, find_output(model.Query(b"*"), [catalogue], "text"),
                         "long.lst")

    # A drive root only sets the directory, and the host never sees it: with a size it is no
    # catalogued archive, and what follows it is not inside one.
    def test_a_drive_root_is_no_archive(self):
        catalogue = Catalogue(SCRATCH.name, b"root.lst", b"X:\\\t5\r\na.txt\t1\r\n")
        self.run_query(model.Query(b"*", archives="in"), [catalogue], "text")

    # D:\a\ is an archive, listed again as a folder: x (named after the second line) and y
    # (named in full) both lie in D:\a\, and so inside the archive listed earlier.
    def test_inside_an_archive_is_by_the_name(self):
        catalogue = Catalogue(SCRATCH.name, b"again.lst",
                              b"D:\\a\\\t5\r\nD:\\a\\\t0\r\nx\t1\r\nD:\\a\\y\t1\r\n")
        self.run_query(model.Query(b"*", archives="in"), [catalogue], "text")

    def test_unreadable_lists_are_named_and_the_rest_searched(self):
        good = Catalogue(SCRATCH.name, b"good.lst", b"a.txt\t1\r\nb.txt\t2\r\n")
        Catalogue(SCRATCH.name, b"nul.lst", b"a.txt\t1\r\nb\0.txt\t2\r\n")
        for bad in [b"missing.lst", b"nul.lst"]:
            with self.subTest(bad):
                run = lumatree("find", "*", good.path, bad, good.path, cwd=SCRATCH.name)
                self.assertEqual(run.returncode, 1)
                self.assertIn(bad, run.stderr)
                printed = [line for line in split_lines(run.stdout)
                           if not line.startswith(bad + b": ")]
                self.assertLines(b"".join(printed),
                                 find_output(model.Query(b"*"), [good, good], "text"), bad)
        run = lumatree("find", "nothing-like-this", good.path, cwd=SCRATCH.name)
        self.assertEqual((run.returncode, run.stdout), (0, b""))


# --- info and duplicates -------------------------------------------------------------------------


class ProblemMatcher(LineMatcher):
    def assertProblems(self, run, catalogues, what, unreadable=(), tail=b""):
        """Standard error names each damaged list (as Catalogue.damage says) and each unreadable
        one (None in catalogues, for each of unreadable in turn), in the order given, then holds
        tail (bytes or a pattern); the exit status is 1 when a list was named."""
        missing = iter(unreadable)
        named = [b"lumatree: cannot read %s: No such file or directory\n" % next(missing)
                 if c is None else c.damage for c in catalogues]
        named = [line for line in named if line]
        if isinstance(tail, bytes):
            self.assertEqual(run.stderr, b"".join(named) + tail, what)
        else:
            self.assertRegex(run.stderr, b"\\A" + re.escape(b"".join(named)) + tail.pattern +
                             b"\\Z", what)
        self.assertEqual(run.returncode, 1 if named else 0, what)


def info_output(catalogues, as_json):
    """The lines `lumatree info` prints for the lists (an unreadable one is None)."""
    lines = []
    for c in catalogues:
        if c is None:
            continue
        f = model.info_figures(c.contents)
        if as_json:
            lines.append(model.info_json(c.path, f))
        else:
            lines += [b"\n"] if lines else []
            lines += model.info_text(c.path, f)
    return lines


@unittest.skipUnless(os.access(BINARY, os.X_OK) and has_command("info"),
                     "lumatree has no info command yet")
class InfoTest(ProblemMatcher):
    """`lumatree info` and `info --json`: the model's figures for each list, lists in order."""

    def check(self, catalogues, what):
        for as_json in (False, True):
            run = lumatree("info", *(["--json"] if as_json else []), *[c.path for c in catalogues],
                           cwd=SCRATCH.name)
            what_here = "info%s over %s" % (" --json" if as_json else "", what)
            self.assertProblems(run, catalogues, what_here)
            self.assertLines(run.stdout, info_output(catalogues, as_json), what_here)

    def test_random_lists(self):
        for n, catalogues in enumerate(batches()):
            with self.subTest(batch=n):
                self.check(catalogues, ", ".join(c.what for c in catalogues))

    def test_corner_lists(self):
        # The list holding a NUL and those with lines too long are damaged: named, and still
        # counted.
        corners = [Catalogue(SCRATCH.name, b"corner-%d.lst" % i, data)
                   for i, (_, data) in enumerate(CORNER_LISTS)]
        self.check(corners, "the corner lists")

    # Counted by hand, so that the model's rules are checked too: what is a file, a directory
    # and an archive, and which bytes are the source's.
    HAND_COUNTED = [
        # files, directories, archives, bytes, files in archives, bytes in archives, source
        ("catalogued archives, nested", (4, 2, 2, 5003, 3, 12, None), None),
        ("a name ending in a slash is a directory too", (2, 2, 0, 2, 0, 0, None), None),
        ("a drive root only sets the directory", (2, 0, 0, 3, 0, 0, None), None),
        ("an archive on another drive holds nothing here", (3, 0, 2, 14, 1, 1, None), None),
        ("only a source line", (0, 0, 0, 0, 0, 0, "C:/Data/"), None),
        ("a source on Linux", (1, 1, 0, 9, 0, 0, "/home/ann/Data/"),
         b"\\home\\ann\\Data\\\r\nsub\\\t0\t2013.9.1\t10:5.0\r\nx\t9\t2013.9.18\t22:49.16\r\n"),
    ]

    def test_hand_counted_lists(self):
        corners = dict(CORNER_LISTS)
        lists = [Catalogue(SCRATCH.name, b"counted-%d.lst" % i, data or corners[what])
                 for i, (what, _, data) in enumerate(self.HAND_COUNTED)]
        run = lumatree("info", "--json", *[c.path for c in lists], cwd=SCRATCH.name)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        names = ("files", "directories", "archives", "bytes", "files_in_archives",
                 "bytes_in_archives", "source")
        printed = [json.loads(line) for line in split_lines(run.stdout)]
        self.assertEqual(len(printed), len(lists))
        for (what, figures, _), got, c in zip(self.HAND_COUNTED, printed, lists):
            with self.subTest(what):
                self.assertEqual(tuple(got[k] for k in names), figures)
                f = model.info_figures(c.contents)
                source = f.source and f.source.decode()
                self.assertEqual(tuple(getattr(f, k) for k in names[:-1]) + (source,), figures)
        self.assertEqual((printed[-1]["oldest"], printed[-1]["newest"]),
                         ("2013-09-01T10:05:00", "2013-09-18T22:49:16"))

    def test_unreadable_lists_are_named_and_the_rest_counted(self):
        good = Catalogue(SCRATCH.name, b"good.lst", b"a.txt\t1\t2013.9.1\t10:5.0\r\nb\\\t0\r\n")
        nul = Catalogue(SCRATCH.name, b"nul.lst", b"a.txt\t1\r\nb\0.txt\t2\r\n")
        for as_json in (False, True):
            run = lumatree("info", *(["--json"] if as_json else []), good.path, b"missing.lst",
                           nul.path, good.path, cwd=SCRATCH.name)
            self.assertProblems(run, [good, None, nul, good], "info", unreadable=[b"missing.lst"])
            self.assertLines(run.stdout, info_output([good, None, nul, good], as_json), "info")

    # The blank line comes between lists: none before the first one printed, though a list
    # before it could not be read. lumatree prints one there.
    def test_no_blank_line_before_the_first_list_printed(self):
        good = Catalogue(SCRATCH.name, b"good.lst", b"a.txt\t1\r\n")
        run = lumatree("info", "missing.lst", good.path, cwd=SCRATCH.name)
        self.assertProblems(run, [None, good], "info", unreadable=[b"missing.lst"])
        self.assertLines(run.stdout, info_output([None, good], False), "info")

    # A sum is as large as it is; lumatree's wraps past 64 bits ("bytes 1" here).
    def test_sums_past_64_bits(self):
        c = Catalogue(SCRATCH.name, b"huge.lst", b"a\t18446744073709551615\r\nb\t2\r\n"
                      b"p.zip\\\t5\r\nc\t18446744073709551615\r\nd\t2\r\n")
        run = lumatree("info", "--json", c.path, cwd=SCRATCH.name)
        self.assertIn(b'"bytes":18446744073709551622,"files_in_archives":2,'
                      b'"bytes_in_archives":18446744073709551617,', run.stdout)


# --- duplicates ----------------------------------------------------------------------------------


def copies_list(rng, catalogues) -> bytes:
    """A list that catalogues again some of the files and archives of the lists, as a second copy
    of them would: in other folders (one an archive), some with the name in another case, some a
    byte larger (the same name, another size), some listed twice in a row, archives as archives
    or as files."""
    def case_variant(name):
        out = []
        for c in name.decode("utf-8", "surrogateescape"):
            other = rng.choice([c.upper(), c.lower(), c])
            out.append(other if len(other) == 1 else c)
        return "".join(out).encode("utf-8", "surrogateescape")

    kept = [e for c in catalogues for e in c.entries if (not e.directory or e.archive) and e.name]
    folders = [b"", b"backup\\", b"backup\\Old\\", b"copy.zip\\"]
    lines = {folder: [] for folder in folders}
    for e in rng.sample(kept, min(len(kept), 40)):
        for folder in rng.sample(folders, rng.choice([1, 1, 2])):
            name = case_variant(e.name) if rng.random() < 0.3 else e.name
            size = e.size + 1 if rng.random() < 0.1 and e.size < model.UINT64_MAX else e.size
            if e.archive and rng.random() < 0.5:
                line = folder + name + b"\\\t%d\t2013.9.1\t10:5.0" % size
            else:
                line = name + b"\t%d\t2013.9.18\t22:49.16" % size
            lines[folder] += [line] * rng.choice([1, 1, 1, 1, 2])
    text = [b"\\home\\ann\\Copies\\"]
    for folder in folders:
        # Files first: after an archive's line they would be inside it.
        block = sorted(lines[folder], key=lambda line: line.split(b"\t")[0].endswith(b"\\"))
        if folder:
            text.append(folder + (b"\t77\t2013.9.1\t10:5.0" if folder.endswith(b".zip\\")
                                  else b"\t0\t2013.9.1\t10:5.0"))
        text += block
    return b"".join(line + b"\r\n" for line in text)


def duplicates_arguments(by=None, min_size=None, case=False, as_json=False):
    args = [] if by is None else ["--by", by]
    args += [] if min_size is None else ["--min-size", min_size]
    return args + (["--case"] if case else []) + (["--json"] if as_json else [])


def min_size_value(text):
    m = re.fullmatch(r"(\d+)([kMGT]?)", text)
    return int(m.group(1)) * 1024 ** " kMGT".index(m.group(2) or " ")


def group_blocks(output: bytes, as_json: bool):
    """The groups as printed: a JSON line each, or the text's blocks (a blank line between)."""
    if as_json:
        return split_lines(output)
    blocks = [[]]
    for line in split_lines(output):
        if line == b"\n":
            blocks.append([])
        else:
            blocks[-1].append(line)
    return [b"".join(b) for b in blocks if b]


@unittest.skipUnless(os.access(BINARY, os.X_OK) and has_command("duplicates"),
                     "lumatree has no duplicates command yet")
class DuplicatesTest(ProblemMatcher):
    """`lumatree duplicates`: the model's groups, in its order, over each batch of random lists
    joined by a list of copies of some of their files, over every list at once, and over corner
    lists."""

    RUNS_PER_BATCH = 3

    @classmethod
    def setUpClass(cls):
        # A random list seldom holds a file of another's name and size: each batch gets a list of
        # copies, somewhere among its lists.
        os.makedirs(os.path.join(SCRATCH.name, "copies"), exist_ok=True)
        cls.batches = []
        for n, catalogues in enumerate(batches()):
            rng = random.Random(FIRST_SEED * 1000 + 500 + n)
            copies = Catalogue(SCRATCH.name, b"copies/%d.lst" % n, copies_list(rng, catalogues))
            lists = list(catalogues)
            lists.insert(rng.randint(0, len(lists)), copies)
            cls.batches.append((rng, lists))

    def check(self, catalogues, what, unreadable=(), operands=None, **options):
        """One run over the lists (None standing for each of unreadable, in turn), or over the
        operands that name them, against the model."""
        missing = iter(unreadable)
        paths = [next(missing) if c is None else c.path for c in catalogues]
        args = duplicates_arguments(**options)
        run = lumatree("duplicates", *args, *(operands or paths), cwd=SCRATCH.name)
        what = "duplicates %s over %s" % (" ".join(args), what)
        groups = model.duplicate_groups(
            [[] if c is None else c.entries for c in catalogues], by=options.get("by") or "name",
            min_size=min_size_value(options.get("min_size") or "1"),
            case=options.get("case", False), list_names=paths)
        as_json = options.get("as_json", False)
        got = group_blocks(run.stdout, as_json)
        if as_json:
            want = [model.duplicates_json(g, paths) for g in groups]
        else:
            want = [b"".join(model.duplicates_text(g, paths)) for g in groups]
            self.assertEqual(b"\n".join(got), run.stdout, what + ": a blank line between groups")
        self.assertGroups(got, want, as_json, what)
        summary = b"" if as_json else model.duplicates_summary(groups)
        self.assertProblems(run, catalogues, what, unreadable, summary)
        return groups

    def assertGroups(self, got, want, as_json, what):
        """The groups printed against the model's, in order."""
        self.assertLines(b"".join(got), [line for b in want for line in split_lines(b)], what)

    def test_random_lists(self):
        for n, (rng, lists) in enumerate(self.batches):
            sizes = [e.size for c in lists for e in c.entries if e.size]
            for _ in range(self.RUNS_PER_BATCH):
                options = dict(by=rng.choice([None, None, "name", "size"]),
                               min_size=rng.choice([None, None, "0", "1", "2k",
                                                    "%d" % rng.choice(sizes or [1])]),
                               case=rng.random() < 0.25, as_json=rng.random() < 0.4)
                with self.subTest(batch=n, **options):
                    self.check(lists, ", ".join(c.what for c in lists), **options)

    def test_every_list_at_once(self):
        # Directories as operands: the lists below each, in the byte order of their paths.
        lists = sorted(CATALOGUES, key=lambda c: c.path)
        lists += sorted((c for _, batch in self.batches for c in batch if c.seed is None),
                        key=lambda c: c.path)
        self.check(lists, "lists copies", operands=["lists", "copies"])

    def test_corner_lists(self):
        # The list holding a NUL and those with lines too long are damaged: named, and still
        # searched.
        corners = [Catalogue(SCRATCH.name, b"corner-%d.lst" % i, data)
                   for i, (_, data) in enumerate(CORNER_LISTS)]
        # By size, every entry of a size is one key, and the lists that name a place twice (not one
        # line after the other) meet test_the_same_place_apart_counts_once: they are left to it.
        apart = [c for c in corners if self.names_a_place_twice(c)]
        for options in [{}, {"case": True}, {"by": "size"}, {"min_size": "0", "as_json": True},
                        {"by": "size", "min_size": "2", "as_json": True}]:
            with self.subTest(**options):
                lists = [c for c in corners if "by" not in options or c not in apart]
                self.check(lists, "the corner lists", **options)

    @staticmethod
    def names_a_place_twice(catalogue):
        places = [(e.path, e.size) for e in catalogue.entries if not e.directory or e.archive]
        return len(set(places)) < len(places)

    # By hand, so that the model's rules are checked too. Folding is Unicode's simple folding, as
    # find's: final sigma and the Kelvin sign fold, 'ß' is not "ss"; a byte that is not UTF-8
    # stays itself. An archive is the file it was, inside an archive is a place too, directories
    # and empty files take no part.
    SAME = [
        "straße\t4\r\nλόγος\t1\r\nМосква.TXT\t2\r\n\u212a.txt\t3\r\n".encode() +
        b"caf\xe9\t5\r\nna\xefve\t6\r\nempty\t0\r\nsub\\\t0\r\nnote\t9\r\np.zip\\\t50\r\n"
        b"in.txt\t7\r\n",
        "STRASSE\t4\r\nΛΌΓΟΣ\t1\r\nмосква.txt\t2\r\nk.TXT\t3\r\n".encode() +
        b"CAF\xe9\t5\r\nNA\xcfVE\t6\r\nempty\t0\r\nother\\\t0\r\nnote\t10\r\np.zip\t50\r\n"
        b"in.txt\t7\r\nsub\\\t0\r\n",
    ]
    SAME_NAMES = [b"p.zip", b"in.txt", b"caf\xe9", "\u212a.txt".encode(), "Москва.TXT".encode(),
                  "λόγος".encode()]
    # Ties: the same waste and size go by the folded name's bytes, whatever the list order.
    ORDER = [b"b\t10\r\nc\t5\r\nd\t20\r\nB\t3\r\n", b"a\t10\r\nb\t10\r\nc\t5\r\nd\t20\r\nb\t3\r\n",
             b"A\t10\r\nc\t5\r\n"]
    HAND_GROUPED = [  # lists, options, (name or size, places) of each group in order
        (SAME, {}, [(n, 2) for n in SAME_NAMES]),
        (SAME, {"min_size": "0"}, [(n, 2) for n in SAME_NAMES + [b"empty"]]),
        (SAME, {"case": True}, [(b"p.zip", 2), (b"in.txt", 2)]),
        (SAME, {"min_size": "5"}, [(n, 2) for n in SAME_NAMES[:3]]),
        (SAME, {"by": "size"}, [(n, 2) for n in (50, 7, 6, 5, 4, 3, 2, 1)]),
        (ORDER, {}, [(b"d", 2), (b"a", 2), (b"b", 2), (b"c", 3), (b"B", 2)]),
        (ORDER, {"by": "size"}, [(10, 4), (20, 2), (5, 3), (3, 2)]),
    ]

    def test_hand_grouped_lists(self):
        for i, (texts, options, heads) in enumerate(self.HAND_GROUPED):
            lists = [Catalogue(SCRATCH.name, b"hand-%d.lst" % j, t) for j, t in enumerate(texts)]
            with self.subTest(i, **options):
                groups = self.check(lists, "hand-made lists", **options)
                self.assertEqual([(g.size if g.name is None else g.name, len(g.places))
                                  for g in groups], heads)

    def test_the_same_place_twice_counts_once(self):
        # The same line twice, and one path named twice (relative and in full): one place each.
        c = Catalogue(SCRATCH.name, b"twice.lst",
                      b"a\t5\r\na\t5\r\nd\\\t0\r\nx\t6\r\nD:\\d\\x\t6\r\n")
        self.assertEqual(self.check([c], "twice.lst"), [])

    # The same path with another of the same key between (a name differing in case; by size, any
    # name): two places, but lumatree counts three, for it drops a place only when it is the one
    # before.
    def test_the_same_place_apart_counts_once(self):
        for data, by in [(b"a\t5\r\nA\t5\r\na\t5\r\n", None),
                         (b"a\t5\r\nb\t5\r\na\t5\r\n", "size")]:
            with self.subTest(by=by):
                self.check([Catalogue(SCRATCH.name, b"apart.lst", data)], "apart.lst", by=by)

    # The waste is as large as it is; lumatree's wraps past 64 bits (2^64 - 2 here, and a group
    # wasting 2^64 + 2 would come last).
    def test_waste_past_64_bits(self):
        c = Catalogue(SCRATCH.name, b"huge.lst", b"a\t18446744073709551615\r\n"
                      b"b\t18446744073709551615\r\nc\t18446744073709551615\r\n")
        run = lumatree("duplicates", "--by", "size", "--json", c.path, cwd=SCRATCH.name)
        self.assertIn(b'"count":3,"wasted":36893488147419103230,', run.stdout)

    def test_unreadable_lists_are_named_and_the_rest_searched(self):
        good = Catalogue(SCRATCH.name, b"good.lst", b"a.txt\t1\r\nb.txt\t2\r\n")
        nul = Catalogue(SCRATCH.name, b"nul.lst", b"a.txt\t1\r\nb\0.txt\t2\r\n")
        for as_json in (False, True):
            with self.subTest(as_json=as_json):
                # "b" ends at the NUL: a name alone, of no size.
                groups = self.check([good, None, nul], "good.lst missing.lst nul.lst",
                                    unreadable=[b"missing.lst"], as_json=as_json)
                self.assertEqual([g.name for g in groups], [b"a.txt"])


if __name__ == "__main__":
    unittest.main()
