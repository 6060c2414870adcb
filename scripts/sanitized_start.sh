#!/bin/sh
# Starts the sanitizer build's VEXO over a private home, offscreen and, when Xvfb is installed, on
# an X server of its own, where the toolkit also loads the system's GL driver and talks to the
# desktop bus. Each time it waits until the main window has made its first layout (the post store
# then makes its database), ends the program with SIGTERM and fails unless it ended with 0: a
# sanitizer's report ends the program with another code.
# Usage: scripts/sanitized_start.sh <VEXO program> [seconds to wait for each start, 600]
set -u
program=$1
bound=${2:-600}
home=$(mktemp -d /tmp/vexo-sanitized-XXXXXX)
pid=
x_server=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; [ -n "$x_server" ] && kill "$x_server" 2>/dev/null;
      rm -rf "$home"' EXIT
. "$(dirname "$0")/private_home.sh"
. "$(dirname "$0")/x_server.sh"
# A language of the program's table, so the start asks nothing.
export LANG=ko_KR.UTF-8
unset LC_ALL LC_MESSAGES
failed=0

# start <where>: one start and end with the display the environment names, over a home of its own.
start() {
    mkdir "$home/$1"
    use_private_home "$home/$1"
    "$program" >"$home/$1/output" 2>&1 &
    pid=$!
    database="$XDG_DATA_HOME/vexo/postdata/vexo.db3"
    waited=0
    while [ ! -e "$database" ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            echo "$1: VEXO ended during its start with $?:"
            cat "$home/$1/output"
            pid=
            failed=1
            return
        fi
        if [ "$waited" -ge "$bound" ]; then
            echo "$1: VEXO did not come up within $bound s:"
            cat "$home/$1/output"
            kill -KILL "$pid"
            wait "$pid"
            pid=
            failed=1
            return
        fi
        sleep 1  # a poll, not a wait for the start itself
        waited=$((waited + 1))
    done
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    pid=
    if [ "$status" -ne 0 ]; then
        echo "$1: VEXO ended with $status at SIGTERM:"
        cat "$home/$1/output"
        failed=1
    else
        echo "$1: VEXO came up within $waited s and ended with 0 at SIGTERM"
    fi
}

on_each_display start "$home"
exit "$failed"
