#!/usr/bin/env python3
"""Writes a deterministic list file of LINES lines (directory lines included) to stdout's path.

    make_list.py LINES OUT

The list looks like a catalogued drive: a source path line, then directories of 100 lines each
(the directory line and 99 files) with eight columns, as the module writes them.
"""
import sys


def main():
    lines = int(sys.argv[1])
    out_path = sys.argv[2]
    with open(out_path, "wb") as out:
        out.write(b"C:\\Data\\\r\n")
        written = 0
        d = 0
        chunk = []
        while written < lines:
            top, sub = divmod(d, 100)
            chunk.append("photos_%04d\\album %03d\\\t0\t2013.9.%d\t10:5.0\r\n"
                         % (top, sub, 1 + d % 28))
            written += 1
            for f in range(99):
                if written >= lines:
                    break
                n = d * 99 + f
                chunk.append("IMG_%07d.jpg\t%d\t20%02d.%d.%d\t%d:%d.%d\r\n"
                             % (n, (n * 7919) % 40000000, 10 + n % 14, 1 + n % 12,
                                1 + n % 28, n % 24, n % 60, (n % 30) * 2))
                written += 1
            d += 1
            if len(chunk) > 100000:
                out.write("".join(chunk).encode())
                chunk = []
        out.write("".join(chunk).encode())


if __name__ == "__main__":
    main()
