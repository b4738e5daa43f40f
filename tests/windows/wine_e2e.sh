#!/usr/bin/env bash
# End to end on Windows, under wine: lumatree.exe loads lumatree.wcx64 with LoadLibrary and packs a
# folder holding files, archives and a disc image into a list file, lists it, extracts from it and
# deletes from it, as on Linux. Only the 64-bit build runs here (this machine runs no 32-bit code).
#
#   tests/windows/wine_e2e.sh [BUILD_DIR]     (default: build/windows-x64)
#
# Prints one line per check; exits non-zero at the first failure. KEEP_WORK=1 keeps the work folder
# (the list file, the command's output) for a look afterwards.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build/windows-x64}

# A prefix of our own, kept between runs (making one takes most of a minute); no display, no
# downloads of wine's optional parts, no wine chatter.
export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
fail() { echo "wine e2e: FAILED: $*" >&2; exit 1; }
pass() { echo "wine e2e: ok: $*"; }

# The program and the module in a folder of their own: the module writes its settings beside it.
mkdir -p "$work/bin"
cp "$build/lumatree.exe" "$build/lumatree.wcx64" "$work/bin/"
lumatree() { (cd "$work" && "$wine" "$work/bin/lumatree.exe" "$@"); }

# The folder to catalogue. Times are whole even seconds, as a DOS time word holds them.
src="$work/src"
mkdir -p "$src/docs/sub" "$src/empty" "$src/archives" "$work/make/tree/inner"
printf 'hello\n' >"$src/docs/a.txt"
head -c 70000 /dev/urandom >"$src/docs/sub/b.bin"
printf 'x%.0s' $(seq 1 300) >"$src/docs/sub/long name.txt"
printf 'one\n' >"$work/make/tree/one.txt"
printf 'two two\n' >"$work/make/tree/inner/two.txt"
(cd "$work/make/tree" && zip -q -r "$src/archives/pack.zip" one.txt inner)
tar -C "$work/make/tree" -czf "$src/archives/pack.tar.gz" one.txt inner
(cd "$work/make/tree" && gcab -c "$src/archives/pack.cab" one.txt inner/two.txt)
genisoimage -quiet -J -r -o "$src/archives/disc.iso" "$work/make/tree"
# Today's kinds, one archive each of the same two files.
(cd "$work/make/tree" && 7zz a -bd -bso0 "$src/archives/pack.7z" one.txt inner)
tar -C "$work/make/tree" -cJf "$src/archives/pack.tar.xz" one.txt inner
tar -C "$work/make/tree" --zstd -cf "$src/archives/pack.tar.zst" one.txt inner
tar -C "$work/make/tree" --lzip -cf "$src/archives/pack.tar.lz" one.txt inner
tar -C "$work/make/tree" --lzma -cf "$src/archives/pack.tar.lzma" one.txt inner
tar -C "$work/make/tree" -I lz4 -cf "$src/archives/pack.tar.lz4" one.txt inner
(cd "$work/make/tree" && find one.txt inner | cpio --quiet -o -H newc >"$src/archives/pack.cpio")
bsdtar --format xar -C "$work/make/tree" -cf "$src/archives/pack.xar" one.txt inner
# LHA, which no tool here writes: level 2 headers of stored files, the folder in its own field.
python3 - "$src/archives/pack.lzh" <<'PY'
import struct, sys
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc
def entry(method, folder, name, data):
    ext = [b"\x00\x00\x00", b"\x01" + name]
    if folder:
        ext.append(b"\x02" + folder + b"\xff")
    body = method + struct.pack("<IIIBBHB", len(data), len(data), 1379537356, 0x20, 2,
                                crc16(data), ord("U"))
    chain = b"".join(struct.pack("<H", len(e) + 2) + e for e in ext) + b"\x00\x00"
    header = bytearray(struct.pack("<H", 2 + len(body) + len(chain)) + body + chain)
    crc = crc16(header)
    at = 2 + len(body) + 3
    header[at:at + 2] = struct.pack("<H", crc)
    return bytes(header) + data
with open(sys.argv[1], "wb") as out:
    out.write(entry(b"-lh0-", b"", b"one.txt", b"one\n"))
    out.write(entry(b"-lhd-", b"", b"inner", b""))
    out.write(entry(b"-lh0-", b"inner", b"two.txt", b"two two\n"))
    out.write(b"\x00")
PY
mkdir -p "$work/make/deb/DEBIAN"
cp -r "$work/make/tree/." "$work/make/deb/"
printf 'Package: pack\nVersion: 1\nArchitecture: all\nMaintainer: a <a@b.c>\nDescription: d\n' \
  >"$work/make/deb/DEBIAN/control"
dpkg-deb -Zxz --build "$work/make/deb" "$src/archives/pack.deb" >/dev/null
mkdir -p "$work/make/rpm/SPECS"
printf '%s\n' 'Name: pack' 'Version: 1' 'Release: 1' 'Summary: d' 'License: MIT' 'BuildArch: noarch' \
  '%description' 'd' '%install' "cp -r $work/make/tree/. %{buildroot}/" '%files' '/one.txt' \
  '/inner' >"$work/make/rpm/SPECS/pack.spec"
rpmbuild --quiet --define "_topdir $work/make/rpm" -bb "$work/make/rpm/SPECS/pack.spec" >/dev/null
cp "$work/make/rpm/RPMS/noarch/pack-1-1.noarch.rpm" "$src/archives/pack.rpm"
find "$src" -exec touch -d '2013-09-18 22:49:16' {} +

# --- pack
lumatree pack cat.lst src >"$work/pack.out" 2>&1 || { cat "$work/pack.out"; fail "pack"; }
[ -s "$work/cat.lst" ] || fail "pack wrote no list"
pass "pack"

# --- list: every file and folder, with sizes and times as the file system has them, and the
# archives' and the disc image's contents below them.
lumatree list --json cat.lst >"$work/list.json" || fail "list"
python3 - "$work" <<'PY' || fail "list contents"
import json, os, sys
work = sys.argv[1]
entries = {e["name"]: e for e in json.load(open(os.path.join(work, "list.json")))}
problems = []
for top, dirs, files in os.walk(os.path.join(work, "src")):
    for name in dirs + files:
        path = os.path.join(top, name)
        rel = os.path.relpath(path, work).replace(os.sep, "/") + ("/" if name in dirs else "")
        if os.path.isdir(path) and not rel.endswith("/"):
            rel += "/"
        e = entries.get(rel) or entries.get(rel + "/")
        if e is None:
            problems.append("missing " + rel)
            continue
        st = os.stat(path)
        if not os.path.isdir(path) and e["size"] != st.st_size:
            problems.append(f"{rel}: size {e['size']}, file has {st.st_size}")
        if e["unix_time"] != int(st.st_mtime):
            problems.append(f"{rel}: time {e['unix_time']}, file has {int(st.st_mtime)}")
for archive in ("pack.zip", "pack.tar.gz", "pack.cab", "disc.iso", "pack.7z", "pack.tar.xz",
                "pack.tar.zst", "pack.tar.lz", "pack.tar.lzma", "pack.tar.lz4", "pack.cpio",
                "pack.lzh", "pack.xar", "pack.deb", "pack.rpm"):
    for inner, size in (("one.txt", 4), ("inner/two.txt", 8)):
        name = f"src/archives/{archive}/{inner}"
        if name not in entries:
            problems.append("missing " + name)
        elif entries[name]["size"] != size:
            problems.append(f"{name}: size {entries[name]['size']}, want {size}")
if problems:
    print("\n".join(problems))
    sys.exit(1)
PY
pass "list ($(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$work/list.json") entries)"

# --- extract two folders (the archives' contents exist only in the list, so not those); files
# come back byte for byte with their times, the empty folder comes back too.
lumatree extract cat.lst src/docs src/empty -d out >"$work/extract.out" 2>&1 ||
  { cat "$work/extract.out"; fail "extract"; }
for f in docs/a.txt docs/sub/b.bin "docs/sub/long name.txt"; do
  cmp -s "$src/$f" "$work/out/src/$f" || fail "extract: out/src/$f differs"
  [ "$(stat -c %Y "$work/out/src/$f")" = "$(stat -c %Y "$src/$f")" ] || fail "extract: time of $f"
done
[ -d "$work/out/src/empty" ] || fail "extract: the empty folder is missing"
[ ! -e "$work/out/src/archives" ] || fail "extract: took more than the two folders"
pass "extract folders"

# --- the searches read the list themselves: what they find is what the module lists.
lumatree list cat.lst >"$work/list.txt" 2>/dev/null || fail "list for find"
lumatree find --path '*' cat.lst >"$work/find.txt" 2>"$work/find.err" ||
  { cat "$work/find.err"; fail "find"; }
sed 's/^/cat.lst: /' "$work/list.txt" | cmp -s - "$work/find.txt" || fail "find: not what list shows"
lumatree find --count --in-archives '*' cat.lst | grep -Eq '^cat.lst: [1-9][0-9]*.?$' ||
  fail "find: nothing inside the archives"
lumatree info cat.lst | grep -q 'archives' || fail "info"
pass "find and info"

# --- extract one entry
lumatree extract cat.lst src/docs/sub/b.bin -d one >/dev/null 2>&1 || fail "extract one"
cmp -s "$src/docs/sub/b.bin" "$work/one/src/docs/sub/b.bin" || fail "extract one: differs"
[ ! -e "$work/one/src/docs/a.txt" ] || fail "extract one: took more than the entry"
pass "extract one entry"

# --- delete a folder and a file; the rest stays.
lumatree delete cat.lst src/docs/sub src/archives/pack.zip >/dev/null 2>&1 || fail "delete"
lumatree list --json cat.lst >"$work/after.json" || fail "list after delete"
python3 - "$work/list.json" "$work/after.json" <<'PY' || fail "delete contents"
import json, sys
before = {e["name"] for e in json.load(open(sys.argv[1]))}
after = {e["name"] for e in json.load(open(sys.argv[2]))}
gone = {n for n in before if n.startswith(("src/docs/sub/", "src/archives/pack.zip"))}
if not gone or after != before - gone:
    print("removed:", sorted(before - after), "expected:", sorted(gone))
    sys.exit(1)
PY
pass "delete"
