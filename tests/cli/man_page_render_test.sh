#!/bin/sh
# The man page renders as a package's lint renders it, without a warning, and no line of it is
# wider than the 80 columns it is laid out for (examples and samples are not filled).
#   man_page_render_test.sh PAGE
# Exits 77 (skipped) when man is not installed.
page=${1:?usage: man_page_render_test.sh PAGE}
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed: the page's rendering is not checked"
  exit 77
fi
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
  2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "FAIL: man warns about $page:"
  echo "$warnings"
  exit 1
fi
# Piped, man prints plain text.
wide=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1 | awk 'length > 80')
if [ -n "$wide" ]; then
  echo "FAIL: lines of $page wider than 80 columns:"
  echo "$wide"
  exit 1
fi
echo "$page renders cleanly"
