# Sourced by the sanitizer build's checks: starts an X server of its own (Xvfb) and points DISPLAY
# at it, waiting (bounded) until the server has named its display. x_server holds its process id
# for the caller to end. When it does not start, its output is printed and the call returns 1.
# Usage: . scripts/x_server.sh; start_x_server <folder for its files>
start_x_server() {
    Xvfb -displayfd 3 -nolisten tcp 3>"$1/display" 2>"$1/xvfb" &
    x_server=$!
    waited=0
    while [ ! -s "$1/display" ] && kill -0 "$x_server" 2>/dev/null && [ "$waited" -lt 600 ]; do
        sleep 1  # a poll, not a wait for the server itself
        waited=$((waited + 1))
    done
    if [ ! -s "$1/display" ]; then
        echo "the X server did not start:"
        cat "$1/xvfb"
        return 1
    fi
    DISPLAY=:$(cat "$1/display")
    export DISPLAY
}
