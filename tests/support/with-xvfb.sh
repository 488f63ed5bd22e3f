#!/bin/bash
# usage: with-xvfb.sh COMMAND [ARG...]
# Runs the command on a virtual display of its own. Xvfb picks the display
# number itself (-displayfd): it takes the first one it can bind, so test
# runs beside each other, even from another chroot or mount namespace whose
# lock files it cannot see, never meet on one display. Exit status: the
# command's; 125 when no display could be started.
set -uo pipefail
number=$(mktemp) || exit 125
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$number" 2>"$number.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$number" "$number.log"' EXIT
# The number is written once the display accepts clients.
for _ in $(seq 300); do
    grep -q '^[0-9][0-9]*$' "$number" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q '^[0-9][0-9]*$' "$number"; then
    echo "with-xvfb: no display started" >&2
    cat "$number.log" >&2
    exit 125
fi
DISPLAY=":$(cat "$number")" "$@"
