# Sourced by the sanitizer build's checks: starts an X server of its own (Xvfb) and points DISPLAY
# at it, waiting (bounded) until the server has named its display. x_server holds its process id
# for the caller to end. When it does not start, its output is printed and the call returns 1.
# Usage: . scripts/x_server.sh; start_x_server <folder for its files>
#        on_each_display <function> <folder for the server's files>
start_x_server() {
    # Each try names a display from a wide range, so servers started side by side rarely meet; a
    # number another server holds ends that try and the next takes another.
    tries=0
    while [ "$tries" -lt 8 ]; do
        tries=$((tries + 1))
        number=$(( $(od -An -N2 -tu2 /dev/urandom) % 30000 + 100 ))
        : >"$1/display"
        Xvfb ":$number" -displayfd 3 -nolisten tcp 3>"$1/display" 2>"$1/xvfb" &
        x_server=$!
        waited=0
        while [ ! -s "$1/display" ] && kill -0 "$x_server" 2>/dev/null && [ "$waited" -lt 600 ] &&
            ! grep -q "already running" "$1/xvfb"; do
            sleep 1  # a poll, not a wait for the server itself
            waited=$((waited + 1))
        done
        [ -s "$1/display" ] && break
        kill -9 "$x_server" 2>/dev/null
        wait "$x_server" 2>/dev/null
        grep -q "already" "$1/xvfb" || break
    done
    if [ ! -s "$1/display" ]; then
        echo "the X server did not start:"
        cat "$1/xvfb"
        return 1
    fi
    DISPLAY=:$(tr -d ' \n' <"$1/display")
    export DISPLAY
}

# Calls the function with "offscreen" under QT_QPA_PLATFORM=offscreen, then, when Xvfb is installed,
# on an X server of its own with "an X server" under QT_QPA_PLATFORM=xcb. Returns 0 when the X
# server ran; sets failed=1 when it did not start.
on_each_display() {
    QT_QPA_PLATFORM=offscreen "$1" offscreen
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "Xvfb is not installed: the runs on an X server are left out"
        return 1
    fi
    if ! start_x_server "$2"; then
        failed=1
        return 1
    fi
    QT_QPA_PLATFORM=xcb "$1" "an X server"
    return 0
}
