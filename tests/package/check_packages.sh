#!/usr/bin/env bash
# Checks what scripts/package built, as users get it:
#   - the Debian package: lintian finds no error or warning; installed with apt, it gives
#     /usr/bin/lumatree on the PATH, which finds its module in /usr/lib/lumatree; --version, the
#     man page (man -l and man lumatree), the bash completion, a pack of a folder with an archive,
#     per-user settings for a user who cannot write the module's folder, and install-doublecmd on
#     a copy of a settings file the file manager wrote; then it is purged and leaves nothing.
#   - the Windows plug-in archive: pluginst.inf at its root says what the file manager needs, both
#     modules are DLLs of their width exporting the packer functions, the programs, readme and
#     licences are there; under wine, the 64-bit program unpacked from it packs and lists.
#
#   tests/package/check_packages.sh [deb] [windows]     (both when none is named)
#
# The Debian part installs a package on this machine: it needs root (or sudo), and it purges the
# package afterwards even when a check fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dist="$root/build/dist"
dc_fixture="$root/tests/e2e/data/doublecmd-1.0.10.xml"
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(deb windows)
# The version the packages were built with, as scripts/package reads it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root"/build/{release,windows-x64}/CMakeCache.txt \
  2>/dev/null | head -1)
[ -n "$version" ] || { echo "package check: no configured build (run scripts/package)" >&2; exit 1; }

work=$(mktemp -d)
installed=
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
cleanup() {
  if [ -n "$installed" ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -q lumatree >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: FAILED: $*" >&2; exit 1; }
pass() { echo "package check: ok: $*"; }

check_deb() {
  local deb="$dist/lumatree_${version}_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || fail "no $deb (run scripts/package deb)"
  # Lintian says so when it runs as root; that is no finding about the package.
  lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt" >&2; fail "lintian: $deb"; }
  grep -v "running with root privileges" "$work/lintian.txt" >&2 || true
  pass "lintian finds no error or warning"

  if [ ${#sudo[@]} -gt 0 ] && ! sudo -n true 2>/dev/null; then
    fail "installing the package needs root or sudo"
  fi
  if dpkg-query -W -f='${Status}' lumatree 2>/dev/null | grep -q "install ok installed"; then
    echo "package check: lumatree is already installed: it is replaced, and purged at the end"
  fi
  installed=yes
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
    "$deb" >"$work/apt.txt" 2>&1 || { cat "$work/apt.txt" >&2; fail "apt-get install $deb"; }
  for file in /usr/bin/lumatree /usr/lib/lumatree/lumatree.wcx \
    /usr/share/man/man1/lumatree.1.gz /usr/share/bash-completion/completions/lumatree \
    /usr/share/doc/lumatree/copyright; do
    [ -f "$file" ] || fail "the package did not install $file"
  done
  [ "$(command -v lumatree)" = /usr/bin/lumatree ] || fail "lumatree on the PATH is $(command -v lumatree)"
  pass "installed: $(dpkg-query -W -f='${Package} ${Version}' lumatree)"

  local out
  out=$(cd "$work" && lumatree --version) || fail "lumatree --version"
  grep -qx "lumatree $version" <<<"$out" || fail "--version: $out"
  grep -qx "module $version /usr/lib/lumatree/lumatree.wcx" <<<"$out" || fail "--version: $out"
  grep -q "^libarchive " <<<"$out" || fail "--version names no libarchive: $out"
  pass "lumatree --version finds /usr/lib/lumatree/lumatree.wcx"

  out=$(MANPAGER=cat MANWIDTH=80 man -l /usr/share/man/man1/lumatree.1.gz 2>&1) || fail "man -l"
  grep -q "install-doublecmd" <<<"$out" || fail "man -l shows no install-doublecmd"
  out=$(MANPAGER=cat MANWIDTH=80 man lumatree 2>&1) || fail "man lumatree: $out"
  grep -q "EXIT STATUS" <<<"$out" || fail "man lumatree shows no EXIT STATUS"
  pass "man -l and man lumatree"

  out=$(bash -c 'source /usr/share/bash-completion/completions/lumatree && complete -p lumatree') ||
    fail "the completion cannot be loaded"
  pass "bash completion: $out"

  # A folder holding a ZIP: its members are catalogued through the installed module.
  mkdir -p "$work/src/docs" "$work/zip"
  printf 'alpha\n' >"$work/src/docs/a.txt"
  printf 'inside\n' >"$work/zip/member.txt"
  (cd "$work/zip" && zip -q "$work/src/docs/pack.zip" member.txt)
  (cd "$work" && lumatree pack "$work/out.lst" -C "$work/src" docs 2>/dev/null) ||
    fail "lumatree pack through the installed module"
  out=$(lumatree list "$work/out.lst") || fail "lumatree list"
  grep -q " docs/a.txt$" <<<"$out" || fail "the list lacks docs/a.txt: $out"
  grep -q " docs/pack.zip/member.txt$" <<<"$out" || fail "the list lacks the ZIP's member: $out"
  pass "pack and list through the installed binary and module"

  # A user who cannot write /usr/lib/lumatree keeps the settings in ~/.config/lumatree: one that
  # asks for two columns gets lines of name and size alone.
  local home="$work/home"
  mkdir -p "$home/.config/lumatree" "$work/user"
  printf '[ListingOptions]\r\nColumnsToList=2\r\n' >"$home/.config/lumatree/Lumatree.ini"
  chown -R nobody "$home" "$work/user"
  chmod 755 "$work" "$work/src" "$work/src/docs"
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid nobody --regid nogroup --clear-groups env HOME="$home" \
      XDG_CONFIG_HOME= lumatree pack "$work/user/two.lst" -C "$work/src" docs 2>/dev/null ||
      fail "lumatree pack as a user who cannot write the module's folder"
    grep -q $'^a.txt\t6\r$' "$work/user/two.lst" ||
      fail "the user's settings were not used: $(head -c 300 "$work/user/two.lst")"
    [ ! -e /usr/lib/lumatree/Lumatree.ini ] || fail "settings were written beside the module"
    pass "a user's settings come from ~/.config/lumatree"
  else
    echo "package check: skipped the per-user settings (needs root to run as another user)"
  fi

  check_install_doublecmd

  # Root may write the module's folder, and so its settings beside it: a purge takes them too.
  if [ "$(id -u)" -eq 0 ]; then
    printf '[ListingOptions]\r\nColumnsToList=3\r\n' >/usr/lib/lumatree/Lumatree.ini
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -q lumatree >"$work/apt.txt" 2>&1 ||
    { cat "$work/apt.txt" >&2; fail "apt-get purge lumatree"; }
  installed=
  for file in /usr/bin/lumatree /usr/lib/lumatree /usr/share/man/man1/lumatree.1.gz \
    /usr/share/bash-completion/completions/lumatree /usr/share/doc/lumatree; do
    [ ! -e "$file" ] || fail "purging left $file behind"
  done
  pass "purged, nothing left behind"
}

# The installed lumatree registers its module in a copy of a settings file the file manager wrote,
# the result reads as the file manager's XML, and --remove gives back the file as it was.
check_install_doublecmd() {
  [ -f "$dc_fixture" ] || fail "no $dc_fixture"
  local dc="$work/doublecmd"
  mkdir -p "$dc"
  cp "$dc_fixture" "$dc/doublecmd.xml"
  lumatree install-doublecmd --config-dir "$dc" >"$work/dc.txt" 2>&1 ||
    { cat "$work/dc.txt" >&2; fail "lumatree install-doublecmd"; }
  python3 - "$dc/doublecmd.xml" <<'EOF' || fail "the registered settings file: $(cat "$work/dc.txt")"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "doublecmd", root.tag
entries = [e for e in root.findall("./Plugins/WcxPlugins/WcxPlugin")
           if (e.findtext("ArchiveExt") or "").lower() == "lst"]
assert len(entries) == 1, "entries for lst: %d" % len(entries)
entry = entries[0]
assert entry.get("Enabled") == "True", entry.attrib
assert entry.findtext("Path") == "/usr/lib/lumatree/lumatree.wcx", entry.findtext("Path")
assert int(entry.findtext("Flags")) > 0, entry.findtext("Flags")
EOF
  cmp -s "$dc/doublecmd.xml.bak" "$dc_fixture" || fail "the backup differs from the original"
  lumatree install-doublecmd --config-dir "$dc" --remove >"$work/dc.txt" 2>&1 ||
    { cat "$work/dc.txt" >&2; fail "lumatree install-doublecmd --remove"; }
  cmp -s "$dc/doublecmd.xml" "$dc_fixture" || fail "--remove did not give back the original"
  pass "install-doublecmd registers /usr/lib/lumatree/lumatree.wcx and --remove takes it out"
}

check_windows() {
  local zip="$dist/lumatree-${version}-windows.zip"
  [ -f "$zip" ] || fail "no $zip (run scripts/package windows)"
  python3 - "$zip" "$version" <<'EOF' || fail "the contents of $zip"
import configparser, struct, sys, zipfile
path, version = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(path)
names = set(z.namelist())
want = {"pluginst.inf", "lumatree.wcx", "lumatree.wcx64", "lumatree.exe", "lumatree64.exe",
        "readme.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"}
assert names == want, "unexpected contents: %s" % sorted(names ^ want)
assert z.testzip() is None

inf = z.read("pluginst.inf").decode("ascii")
assert "\r\n" in inf and "\n" not in inf.replace("\r\n", ""), "pluginst.inf needs CR LF lines"
parser = configparser.ConfigParser()
parser.read_string(inf)
section = parser["plugininstall"]
assert section["type"] == "wcx", section["type"]
assert section["file"] == "lumatree.wcx", section["file"]
assert section["defaultextension"] == "lst", section["defaultextension"]
assert section["description"].strip(), "no description"
assert section["version"] == version, section["version"]

def machine(data):
    # The PE header: "MZ", its offset at 0x3c, "PE\0\0", then the machine.
    assert data[:2] == b"MZ"
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    characteristics = struct.unpack_from("<H", data, pe + 22)[0]
    return struct.unpack_from("<H", data, pe + 4)[0], bool(characteristics & 0x2000)

for name, want_machine, want_dll in [("lumatree.wcx", 0x14C, True), ("lumatree.wcx64", 0x8664, True),
                                     ("lumatree.exe", 0x14C, False),
                                     ("lumatree64.exe", 0x8664, False)]:
    got_machine, got_dll = machine(z.read(name))
    assert (got_machine, got_dll) == (want_machine, want_dll), (name, hex(got_machine), got_dll)
notices = z.read("THIRD-PARTY-NOTICES.txt").decode("utf-8", "replace")
for library in ("libarchive", "libz-mingw-w64", "bzip2", "xz-utils", "minizip", "libzstd", "lz4",
                "expat", "mingw-w64-common", "gcc-mingw-w64-base"):
    assert "======== %s" % library in notices, "no licence for " + library
EOF
  unzip -q "$zip" -d "$work/windows"
  local module tool
  for module in lumatree.wcx:i686-w64-mingw32 lumatree.wcx64:x86_64-w64-mingw32; do
    tool="${module#*:}-objdump"
    module="${module%%:*}"
    "$tool" -p "$work/windows/$module" >"$work/exports.txt" || fail "objdump $module"
    for name in OpenArchive ReadHeaderEx ProcessFile CloseArchive PackFiles DeleteFiles \
      GetPackerCaps ConfigurePacker SetChangeVolProc SetProcessDataProc; do
      grep -qE "\] $name\$" "$work/exports.txt" || fail "$module does not export $name"
    done
  done
  pass "$zip: pluginst.inf, both modules with their exports, programs, readme, licences"

  local wine
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  if [ -x "$wine" ]; then
    export WINEPREFIX="$root/build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$work/wsrc"
    printf 'hello\n' >"$work/wsrc/a.txt"
    local out
    out=$(cd "$work" && env -u DISPLAY "$wine" "$work/windows/lumatree64.exe" --version | tr -d '\r') ||
      fail "lumatree64.exe --version under wine: $out"
    grep -q "^module $version .*lumatree.wcx64$" <<<"$out" || fail "lumatree64.exe --version: $out"
    (cd "$work" && env -u DISPLAY "$wine" "$work/windows/lumatree64.exe" pack w.lst -C wsrc a.txt \
      >/dev/null 2>&1) || fail "lumatree64.exe pack under wine"
    grep -q $'^a.txt\t6\t' "$work/w.lst" || fail "the list packed under wine: $(cat "$work/w.lst")"
    pass "the archive's 64-bit program and module pack under wine"
  else
    echo "package check: skipped running the archive's program (no wine)"
  fi
}

for kind in "${kinds[@]}"; do
  case "$kind" in
    deb) check_deb ;;
    windows) check_windows ;;
    *) fail "unknown package kind '$kind' (deb, windows)" ;;
  esac
done
