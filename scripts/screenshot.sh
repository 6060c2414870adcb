#!/bin/sh
# Redraws docs/main-window.png, the README's picture of the main window in use: the program starts
# offscreen in a fresh private home (nothing of the user's is read or written) with one channel of
# sample posts read from a local file, the channel's posts are listed and the first one opened, the
# window is saved once it has settled, and the program ends through its orderly shutdown.
set -eu
cd "$(dirname "$0")/.."

BUILD_DIR=${VEXO_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${VEXO_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target vexo_window_shot

SANDBOX=$(mktemp -d /tmp/vexo-shot-XXXXXX)
trap 'rm -rf "$SANDBOX"' EXIT
for d in home config data cache runtime state tmp; do mkdir -p "$SANDBOX/$d"; done
chmod 700 "$SANDBOX/runtime"
export HOME="$SANDBOX/home" XDG_CONFIG_HOME="$SANDBOX/config" XDG_DATA_HOME="$SANDBOX/data"
export XDG_CACHE_HOME="$SANDBOX/cache" XDG_RUNTIME_DIR="$SANDBOX/runtime" XDG_STATE_HOME="$SANDBOX/state"
export TMPDIR="$SANDBOX/tmp"
# The program's own language, so start-up asks nothing.
export LANG=ko_KR.UTF-8
unset LC_ALL LC_MESSAGES || true
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1

mkdir -p docs
"$BUILD_DIR/bin/vexo_window_shot" docs/main-window.png "${VEXO_SHOT_SETTLE_MS:-4000}"
echo "docs/main-window.png"
