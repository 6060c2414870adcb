#!/bin/sh
# Starts the sanitizer build's VEXO offscreen over a private home, waits until its main window has
# made its first layout (the post store then makes its database), ends it with SIGTERM and fails
# unless it ended with 0: a sanitizer's report ends the program with another code.
# Usage: scripts/sanitized_start.sh <VEXO program> [seconds to wait for the start, 600]
set -u
program=$1
bound=${2:-600}
home=$(mktemp -d /tmp/vexo-sanitized-XXXXXX)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$home"' EXIT
. "$(dirname "$0")/private_home.sh"
use_private_home "$home"
export QT_QPA_PLATFORM=offscreen
# A language of the program's table, so the start asks nothing.
export LANG=ko_KR.UTF-8
unset LC_ALL LC_MESSAGES

"$program" >"$home/output" 2>&1 &
pid=$!
database="$XDG_DATA_HOME/vexo/postdata/vexo.db3"
waited=0
while [ ! -e "$database" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "VEXO ended during its start with $?:"
        cat "$home/output"
        pid=
        exit 1
    fi
    if [ "$waited" -ge "$bound" ]; then
        echo "VEXO did not come up within $bound s:"
        cat "$home/output"
        exit 1
    fi
    sleep 1  # a poll, not a wait for the start itself
    waited=$((waited + 1))
done
kill -TERM "$pid"
wait "$pid"
status=$?
pid=
if [ "$status" -ne 0 ]; then
    echo "VEXO ended with $status at SIGTERM:"
    cat "$home/output"
    exit 1
fi
echo "VEXO came up within $waited s and ended with 0 at SIGTERM"
