#!/usr/bin/env python3
"""Creates a deterministic tree of empty files for the pack benchmarks.

    make_tree.py nested OUT    # 100 folders of 100 folders of 100 files: 1,000,000 files
    make_tree.py flat OUT      # one folder of 200,000 files

The files are empty, so the tree costs inodes but no data blocks. Their modification times are
spread over a few years (one per leaf folder), as on a real drive. The tree is built under
OUT.partial and renamed to OUT when complete, so an interrupted run is never taken for a finished
one.
"""
import os
import shutil
import sys

# 2013-09-01 00:00 UTC; leaf folder k gets this time plus k hours and some minutes.
BASE_TIME = 1377993600


def make_files(folder, first, count, mtime):
    for n in range(first, first + count):
        path = os.path.join(folder, "IMG_%07d.jpg" % n)
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644))
        os.utime(path, (mtime, mtime))


def nested(out):
    n = 0
    for top in range(100):
        for sub in range(100):
            leaf = os.path.join(out, "photos_%02d" % top, "album %02d" % sub)
            os.makedirs(leaf)
            k = top * 100 + sub
            make_files(leaf, n, 100, BASE_TIME + k * 3600 + (k % 60) * 60)
            n += 100


def flat(out):
    os.makedirs(out)
    make_files(out, 0, 200000, BASE_TIME)


def main():
    shape, out = sys.argv[1], sys.argv[2]
    partial = out + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    {"nested": nested, "flat": flat}[shape](partial)
    os.rename(partial, out)


if __name__ == "__main__":
    main()
