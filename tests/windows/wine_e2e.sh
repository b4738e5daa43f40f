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
for archive in ("pack.zip", "pack.tar.gz", "pack.cab", "disc.iso"):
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
