#!/usr/bin/env bash
# The Windows module's own dialogs under wine, on a virtual display (Xvfb): the settings dialog,
# the list-this-archive question and the column-count question, worked through their controls by
# tests/windows/dialog_driver.cc, which loads lumatree.wcx64 as a file manager does; and the host
# settings file found through the registry. Checks what each answer does to the settings file and
# to the list.
#
#   tests/windows/wine_dialogs.sh [BUILD_DIR] [--shots DIR]
#
# BUILD_DIR defaults to build/windows-x64. With --shots, pictures of the dialogs as wine draws them
# are saved into DIR (win-settings.png, win-question.png, win-info.png) on the way.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root/build/windows-x64
shots=
while [ $# -gt 0 ]; do
  case $1 in
    --shots) shots=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
    *) build=$1; shift ;;
  esac
done

export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
winepath() { "$wine" winepath "$@" 2>/dev/null | tr -d '\r'; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  "$wine" reg delete 'HKCU\Software\Ghisler' /f >/dev/null 2>&1 || true
  "$wine" reg delete 'HKLM\Software\Ghisler' /f >/dev/null 2>&1 || true
  # The prefix's server goes with our display, so that no later run inherits a display that is
  # gone.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "wine dialogs: FAILED: $*" >&2; exit 1; }
pass() { echo "wine dialogs: ok: $*"; }

# A display of our own.
display=
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=:$n; break; fi
done
[ -n "$display" ] || fail "no free display number"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display
# A server already running for the prefix (the end-to-end run, the unit suites) was started
# without a display, and windows created through it fail: a session of our own starts afresh.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
# Wine draws the windows' frames itself: there is no window manager.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wine" reg delete 'HKCU\Software\Ghisler' /f >/dev/null 2>&1 || true
"$wine" reg delete 'HKLM\Software\Ghisler' /f >/dev/null 2>&1 || true

mkdir -p "$work/bin"
cp "$build/lumatree.wcx64" "$build/test-tools/dialog_driver.exe" "$work/bin/"
ini=$work/bin/Lumatree.ini
win_work=$(winepath -w "$work")

# drive NAME ARGS...: runs the driver in the work folder; its output goes to NAME.out. With
# --shots, each shot:X step is answered here by a picture of the dialog.
drive() {
  local name=$1
  shift
  rm -f "$work"/*.ready "$work"/*.done
  (cd "$work" && timeout 120 "$wine" bin/dialog_driver.exe "$@" >"$work/$name.out" 2>&1) &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    for ready in "$work"/*.ready; do
      [ -e "$ready" ] || continue
      local shot
      shot=$(basename "$ready" .ready)
      if [ -n "$shots" ]; then import -window root -crop "$(cat "$ready")" "$shots/$shot.png"; fi
      rm -f "$ready"
      touch "$work/$shot.done"
    done
    sleep 0.1
  done
  local status=0
  wait "$pid" || status=$?
  # The program writes text-mode line ends.
  sed -i 's/\r$//' "$work/$name.out"
  [ $status -eq 0 ] || { cat "$work/$name.out"; fail "$name: the driver failed"; }
}
expect() {  # expect NAME TEXT: the driver's output holds the line TEXT
  grep -qxF -- "$2" "$work/$1.out" || { cat "$work/$1.out"; fail "$1: no line '$2'"; }
}
ini_has() { grep -qxF -- "$1" <(tr -d '\r' <"$ini") || { cat "$ini"; fail "settings file: no '$1'"; }; }
shoot() { [ -n "$shots" ] && echo "shot:$1" || true; }

# --- The settings dialog: what the file holds is shown; clicks follow the dialog's rules; OK saves
# what the dialog shows and keeps the options it does not show.
printf '[ListingOptions]\r\nColumnsToList=3\r\nListNever=zip\r\nUseCanHandleThisFileForWCXs=yes\r\n' >"$ini"
drive settings bin/lumatree.wcx64 configure -- state \
  rclick:cab rclick:rar rclick:rar rclick:rar rclick:arj rclick:bin rclick:bin $(shoot win-settings) \
  click:1024 click:1019 click:1032 click:1026 state rclick:ace click:1
expect settings "checked: 1018 1019 1020 1032"
grep -q '^items: .* zip=1' "$work/settings.out" || fail "settings: zip is not shown as never listed"
# cab and arj: check mark -> question mark; bin twice: cross; rar three times round; "minutes"
# then "size" leave two columns; the list is disabled with "List archives" and takes no right
# click.
expect settings "checked: 1018 1019 1026"
expect settings "list enabled: 0"
grep -q '^items: 7z=0 ace=0 arj=2 bin=1 cab=2 .* rar=0 .* zip=1$' "$work/settings.out" ||
  { cat "$work/settings.out"; fail "settings: list modes after the right clicks"; }
expect settings "result: 0"
for line in ColumnsToList=2 ListArchives=no ZerosInMonths=yes UseCanHandleThisFileForWCXs=yes; do
  ini_has "$line"
done
grep -q '^ListAsk=.*cab' <(tr -d '\r' <"$ini") || fail "settings file: cab is not asked for"
pass "settings dialog: clicks, right clicks, OK saves"

# Cancel leaves the file alone; "Additional Info..." names it.
cp "$ini" "$work/ini.before"
drive cancel bin/lumatree.wcx64 configure -- click:1021 click:1000 $(shoot win-info) message:ok click:2
cmp -s "$ini" "$work/ini.before" || fail "cancel changed the settings file"
grep -qF "message: Lumatree - Additional Information: For more options see:|$win_work\\bin\\Lumatree.ini||This plugin is free software. It uses:|" "$work/cancel.out" ||
  { cat "$work/cancel.out"; fail "the information message"; }
pass "settings dialog: Cancel, Additional Info"

# A settings file that cannot be written: the error message, and the dialog stays open.
rm -f "$ini"
mkdir "$ini"
drive unsaved bin/lumatree.wcx64 configure -- click:1021 click:1 message:ok state click:2
expect unsaved "message: Error: Unable to create file Lumatree.ini"
expect unsaved "checked: 1018 1019 1020 1021 1032"
expect unsaved "result: 0"
rmdir "$ini"
pass "settings dialog: a failed save keeps it open"

# --- The list-this-archive question, with each answer.
mkdir -p "$work/make/inner" "$work/src"
printf 'one\n' >"$work/make/one.txt"
printf 'two two\n' >"$work/make/inner/two.txt"
(cd "$work/make" && zip -q -r "$work/src/a.ZIP" one.txt inner && cp "$work/src/a.ZIP" "$work/src/b.zip")
for t in c d e; do tar -C "$work/make" -cf "$work/src/$t.tar" one.txt inner; done
printf '[ListingOptions]\r\nListAsk=zip,tar\r\n' >"$ini"
drive ask bin/lumatree.wcx64 pack cat.lst src a.ZIP b.zip c.tar d.tar e.tar -- \
  $(shoot win-question) ask:yesall ask:escape ask:enter ask:close
expect ask "result: 0"
[ "$(grep -c '^asked: ' "$work/ask.out")" = 4 ] || { cat "$work/ask.out"; fail "ask: asked not 4 times"; }
for name in a.ZIP c.tar d.tar e.tar; do expect ask "asked: $name"; done
# The full names in a list file: a line whose name ends in '\' is a folder, and the lines below it
# name its entries.
list_names() {
  python3 - "$1" <<'PY'
import sys
folder = ""
for line in open(sys.argv[1], encoding="latin-1").read().splitlines()[1:]:
    name = line.split("\t")[0]
    if name.endswith("\\"):
        folder = name
    print(name if name.endswith("\\") else folder + name)
PY
}
# (Read whole before grep -q stops reading: with pipefail a writer cut short fails the pipe.)
listed() { grep -qxF "$1\\one.txt" <<<"$(list_names "$work/cat.lst")"; }
for name in a.ZIP b.zip d.tar; do listed "$name" || { cat "$work/cat.lst"; fail "ask: $name not listed"; }; done
for name in c.tar e.tar; do ! listed "$name" || fail "ask: $name listed"; done
drive noall bin/lumatree.wcx64 pack none.lst src b.zip a.ZIP c.tar -- ask:noall ask:no
expect noall "result: 0"
expect noall "asked: b.zip"
expect noall "asked: c.tar"
[ "$(grep -c '^asked: ' "$work/noall.out")" = 2 ] || { cat "$work/noall.out"; fail "noall: a.ZIP was asked"; }
! grep -qF '\one.txt' <<<"$(list_names "$work/none.lst")" || fail "noall: an archive was listed"
pass "question: yes and no for all, Enter, Escape, close box"

# --- The column-count question: the list has 8 columns, the settings say 3.
printf '[ListingOptions]\r\nColumnsToList=3\r\nListNever=zip,tar\r\n' >"$ini"
cp "$work/cat.lst" "$work/cat.before"
drive columns bin/lumatree.wcx64 pack cat.lst make one.txt -- columns:cancel
grep -q "^columns asked: You chose to list 3 columns but this file has 8 columns." "$work/columns.out" ||
  { cat "$work/columns.out"; fail "columns: the question"; }
expect columns "result: 21"
cmp -s "$work/cat.lst" "$work/cat.before" || fail "columns: Cancel changed the list"
drive columns bin/lumatree.wcx64 pack cat.lst make one.txt -- columns:yes
expect columns "result: 0"
tr -d '\r' <"$work/cat.lst" | sed -n 4p | grep -qE '^one\.txt	4	[0-9]{4}\.[0-9]+\.[0-9]+	[0-9]+:[0-9]+\.[0-9]+$' ||
  { head -5 "$work/cat.lst"; fail "columns: the new line lacks its 8 columns"; }
pass "column question: Cancel leaves the list, Yes keeps its columns"

# --- The host's settings file, found through the registry (then the command line), as the
# settings dialog's extension list shows: each file adds its packer plug-ins' extensions.
printf '[PackerPlugins]\r\nfromcu=31,C:\\nowhere\\cu.wcx64\r\n' >"$work/hostcu.ini"
printf '[PackerPlugins]\r\nfromlm=31,C:\\nowhere\\lm.wcx64\r\n' >"$work/wincmd.ini"
printf '[PackerPlugins]\r\nfromarg=31,C:\\nowhere\\arg.wcx64\r\n' >"$work/arg.ini"
: >"$ini"
"$wine" reg add 'HKCU\Software\Ghisler\Total Commander' /v IniFileName /d "$win_work\\hostcu.ini" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Ghisler\Total Commander' /v IniFileName /d '.\wincmd.ini' /f >/dev/null 2>&1
drive registry bin/lumatree.wcx64 configure -- state click:2
grep -q '^items: .* fromcu=0' "$work/registry.out" || { cat "$work/registry.out"; fail "registry: HKCU"; }
"$wine" reg delete 'HKCU\Software\Ghisler' /f >/dev/null 2>&1
export COMMANDER_PATH=$win_work
drive registry bin/lumatree.wcx64 configure -- state click:2
grep -q '^items: .* fromlm=0' "$work/registry.out" || { cat "$work/registry.out"; fail "registry: HKLM .\\"; }
drive registry bin/lumatree.wcx64 configure "/i=$win_work\\arg.ini" -- state click:2
grep -q '^items: .* fromarg=0' "$work/registry.out" || { cat "$work/registry.out"; fail "command line /i="; }
! grep -q 'fromlm' "$work/registry.out" || fail "command line /i=: the registry was read too"
unset COMMANDER_PATH
pass "host settings file: HKCU, HKLM with .\\, /i= first"
