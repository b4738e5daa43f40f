#!/usr/bin/env python3
"""Writes a deterministic list file that looks like a catalogued drive of mixed content.

    make_catalogue.py SEED LINES OUT

A source path line, then folders of photos (mostly .jpg), music, documents, videos and software
with catalogued ZIP archives (their entries inside them), of 1 to 200 entries each, with times
that cluster by folder as a camera's or an album's do; eight columns, as the module writes them.
About a fifth of the files are .jpg. Different seeds give different drives.
"""
import random
import sys

KINDS = [
    # (folder pattern, weight, [(extension, weight, size range)])
    ("Photos\\%d\\%s %03d", 35, [(".jpg", 80, (200_000, 9_000_000)), (".JPG", 8, (200_000, 9_000_000)),
                                 (".cr2", 8, (9_000_000, 30_000_000)), (".png", 4, (10_000, 3_000_000))]),
    ("Music\\%s\\Album %03d", 20, [(".mp3", 70, (2_000_000, 12_000_000)), (".flac", 25, (15_000_000, 60_000_000)),
                                   (".jpg", 5, (20_000, 500_000))]),
    ("Documents\\%s\\%03d", 20, [(".pdf", 30, (20_000, 5_000_000)), (".docx", 25, (10_000, 2_000_000)),
                                 (".txt", 25, (10, 100_000)), (".xlsx", 20, (8_000, 1_000_000))]),
    ("Video\\%s %03d", 5, [(".mp4", 70, (50_000_000, 4_000_000_000)), (".mkv", 25, (500_000_000, 9_000_000_000)),
                           (".srt", 5, (20_000, 90_000))]),
    ("Software\\%s\\v%03d", 20, [(".zip", 20, (100_000, 80_000_000)), (".dll", 30, (10_000, 5_000_000)),
                                 (".exe", 20, (50_000, 20_000_000)), (".ini", 30, (100, 9_000))]),
]
WORDS = ["Holiday", "Family", "Garden", "Work", "Archive", "Berlin", "Lisbon", "Summer", "Winter",
         "Projects", "Scans", "Misc", "Backup", "Concerts", "Drafts", "Tools", "Games", "Drivers"]
INNER = [".txt", ".dll", ".htm", ".png", ".xml", ".jpg", ".dat"]


def pick(rng, table):
    total = sum(w for _, w, *_ in table)
    x = rng.uniform(0, total)
    for item in table:
        x -= item[1]
        if x <= 0:
            return item
    return table[-1]


def stamp(t):
    # seconds since 2000-01-01, written as local date and time fields (no zone involved)
    days, rest = divmod(int(t), 86400)
    year, month, day = 2000, 1, 1
    # a simple calendar walk is fast enough for one date per folder
    lengths = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    while True:
        leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
        in_year = 366 if leap else 365
        if days < in_year:
            break
        days -= in_year
        year += 1
    for m, n in enumerate(lengths):
        n += 1 if (m == 1 and year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)) else 0
        if days < n:
            month, day = m + 1, days + 1
            break
        days -= n
    hour, rest = divmod(rest, 3600)
    minute, second = divmod(rest, 60)
    return "%d.%d.%d\t%d:%d.%d" % (year, month, day, hour, minute, second - second % 2)


def main():
    seed, lines, out_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    written = 0
    folder_number = 0
    chunk = ["E:\\Drive %d\\\r\n" % seed]
    with open(out_path, "wb") as out:
        while written < lines:
            pattern, _, table = pick(rng, KINDS)
            folder_number += 1
            word = rng.choice(WORDS)
            if pattern.startswith("Photos"):
                folder = pattern % (2000 + rng.randrange(24), word, folder_number % 1000)
            else:
                folder = pattern % (word, folder_number % 1000)
            folder += "_%d\\" % folder_number
            base = rng.uniform(0, 24 * 365.25 * 86400)
            chunk.append("%s\t0\t%s\r\n" % (folder, stamp(base)))
            written += 1
            archives = []
            for f in range(rng.randint(1, 200)):
                if written >= lines:
                    break
                ext, _, (low, high) = pick(rng, table)
                size = rng.randint(low, high)
                name = "%s_%05d%s" % (word if ext not in (".jpg", ".JPG", ".cr2") else "IMG", f, ext)
                when = stamp(base + f * rng.uniform(1, 600))
                if ext == ".zip" and rng.random() < 0.5:
                    archives.append((name, size, when))
                    continue
                chunk.append("%s\t%d\t%s\r\n" % (name, size, when))
                written += 1
            for name, size, when in archives:
                if written >= lines:
                    break
                chunk.append("%s%s\\\t%d\t%s\r\n" % (folder, name, size, when))
                written += 1
                for i in range(rng.randint(1, 40)):
                    if written >= lines:
                        break
                    chunk.append("file_%03d%s\t%d\t%s\r\n" % (i, rng.choice(INNER), rng.randint(0, 900_000), when))
                    written += 1
            if len(chunk) > 50_000:
                out.write("".join(chunk).encode())
                chunk = []
        out.write("".join(chunk).encode())


if __name__ == "__main__":
    main()
