#!/bin/sh
# Runs the sanitizer build's leak probe (fuzz/sanitizer_leak_probe.cpp) over a private home,
# offscreen and, when Xvfb is installed, on an X server of its own, where the toolkit also talks to
# the desktop bus and loads a GL driver; given the folder of the driver that keeps a block
# (fuzz/gl_driver_keeper.cpp), also over that driver there. Without a leak of its own the probe
# ends 0: every block the engine and the system libraries keep at the end is left out. When its
# load handler leaks, that block is reported, alone and named by the handler, and the probe ends
# with another code.
# Usage: scripts/sanitized_leaks.sh <probe> [<folder of the GL driver that keeps a block>]
set -u
probe=$1
driver=${2:-}
home=$(mktemp -d /tmp/vexo-leaks-XXXXXX)
x_server=
trap '[ -n "$x_server" ] && kill "$x_server" 2>/dev/null; rm -rf "$home"' EXIT
. "$(dirname "$0")/private_home.sh"
. "$(dirname "$0")/x_server.sh"
use_private_home "$home"
failed=0

# check <where>: both runs of the probe with the display the environment names.
check() {
    "$probe" >"$home/sound" 2>&1
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "$1: the probe without a leak of its own ended with $status:"
        cat "$home/sound"
        failed=1
    else
        echo "$1: without a leak of its own the probe ended with 0"
    fi
    "$probe" leak >"$home/leak" 2>&1
    status=$?
    if [ "$status" -eq 0 ] ||
        ! grep -q 'Direct leak of 4321 byte(s) in 1 object(s)' "$home/leak" ||
        ! grep -q 'LeakingLoadHandler' "$home/leak" ||
        ! grep -q 'SUMMARY: AddressSanitizer: 4321 byte(s) leaked in 1 allocation(s)' "$home/leak"; then
        echo "$1: the load handler's leak was not reported alone (the probe ended with $status):"
        cat "$home/leak"
        failed=1
    else
        echo "$1: the load handler's leak was reported alone, and the probe ended with $status"
    fi
}

if on_each_display check "$home" && [ -n "$driver" ]; then
    LIBGL_DRIVERS_PATH=$driver VEXO_GL_DRIVER_MARK=$home/driver-loaded QT_QPA_PLATFORM=xcb \
        check "an X server, over a GL driver that keeps a block"
    if [ ! -e "$home/driver-loaded" ]; then
        echo "the graphics library did not load the GL driver that keeps a block from $driver"
        failed=1
    fi
fi
exit "$failed"
