#!/bin/sh
# Installs the Debian packages VEXO builds and runs with, only those that are missing.
# A machine that already has them all spends no time here. Besides the build's libraries the tests
# need the time-zone database (they switch TZ to named zones such as Asia/Seoul) and an X server of
# their own (Xvfb), on which a test watches the real program's window as an X client (libxcb). Qt's
# own dialogs and menus speak Korean through the translations Debian ships for Qt. The post store has
# SQLite's own shell (sqlite3) recover the rows of a damaged table.
set -eu

PACKAGES="
cmake ninja-build g++ pkg-config
qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-multimedia-dev qt6-translations-l10n
libxml2-dev libxslt1-dev
libcurl4-openssl-dev ca-certificates
tzdata
libsqlite3-dev sqlite3
libmimalloc-dev
libminizip-dev zlib1g-dev
libssl-dev
fonts-nanum fonts-dejavu-core
libgtest-dev libgmock-dev libbenchmark-dev
xvfb libxcb1-dev
clang libclang-rt-14-dev
"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing="$missing $p"
done

[ -z "$missing" ] && exit 0

echo "deps: installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
