#!/bin/sh
# Runs one Windows test program under wine, for ctest.
#   tests/windows/run_suite.sh WINESERVER WINE PROGRAM [ARGUMENT...]
# wine's server, and the services that the first program of a session starts, outlive that
# program and keep its output open, and ctest waits until the output closes. So they are started
# first, away from that output (when they already run for the prefix, those serve), and the server
# stays a minute after its last client.
wineserver=$1
wine=$2
shift 2
"$wineserver" -p60 </dev/null >/dev/null 2>&1 || true
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
