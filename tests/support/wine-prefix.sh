#!/bin/sh
# usage: wine-prefix.sh start|stop LOG
# Keeps the tests' Wine prefix ($WINEPREFIX) served by one Wine server from
# before the first Win32 test to after the last; what Wine writes meanwhile
# goes to LOG.
#
# The Wine program that finds no server running starts one, and the
# prefix's service processes (services.exe, winedevice.exe, rpcss.exe, ...)
# with it. They inherit that program's standard error and keep it open
# until the server ends, which is when no Wine program of the prefix is
# left. Started by a test they would hold its output while the tests beside
# it keep the prefix busy, and CTest (or a script reading a program's output
# to its end) would wait for it past the test's end, until its timeout.
set -u
log=$2

case $1 in
start)
    # A server that an interrupted run left behind (its stop never ran)
    # would keep the output of that run's programs, or never end.
    wineserver -k >/dev/null 2>&1
    wineserver -w
    # Makes or updates the prefix; its server ends once that is written.
    if ! { wineboot -i && wineserver -w; } >"$log" 2>&1 </dev/null; then
        cat "$log" >&2
        exit 1
    fi
    # The server stays until stop; wineboot starts the services.
    if ! { wineserver -p && wineboot; } >>"$log" 2>&1 </dev/null; then
        cat "$log" >&2
        wineserver -k >/dev/null 2>&1
        exit 1
    fi
    ;;
stop)
    # Every test that uses the prefix has ended: only the services are left.
    wineserver -k >/dev/null 2>&1
    wineserver -w
    ;;
*)
    echo "usage: wine-prefix.sh start|stop LOG" >&2
    exit 2
    ;;
esac
