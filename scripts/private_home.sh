# Sourced by the scripts that run a build's programs by hand: makes a private home below the
# folder given and points HOME and the XDG folders into it, so nothing touches the user's own
# settings or data. The caller removes the folder.
# Usage: . scripts/private_home.sh; use_private_home <folder>
use_private_home() {
    for d in home config data cache runtime state tmp; do mkdir -p "$1/$d"; done
    chmod 700 "$1/runtime"
    export HOME="$1/home" XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data"
    export XDG_CACHE_HOME="$1/cache" XDG_RUNTIME_DIR="$1/runtime" XDG_STATE_HOME="$1/state"
    export TMPDIR="$1/tmp" QTWEBENGINE_DISABLE_SANDBOX=1
}
