#!/bin/sh
# Refreshes the same 500 local feeds of 20 items each with VEXO and with newsboat and prints both
# times and their ratio. One HTTP server on 127.0.0.1 serves the feeds to both readers. The runs are
# interleaved (newsboat, VEXO, newsboat, VEXO, ...); the minimum and the median of each reader's
# runs are compared.
#
#   bench/refresh_vs_newsboat.sh [build folder] [runs]      (defaults: build, 5)
#
# Both sides are timed as whole processes, from starting them until they have ended: newsboat's
# "newsboat -x reload" with 5 fetches at once ("reload-threads 5") and an empty cache each run, and
# VEXO started with a new home of its own, refreshing every channel once its list is loaded and
# closing once every post is stored (bench_main_window_refresh with VEXO_BENCH_FEED_BASE). For
# information VEXO's refresh alone is printed beside: from the user's "refresh all" until every
# post is stored.
set -eu

if ! command -v newsboat >/dev/null 2>&1; then
    echo "newsboat is not installed: the comparison with newsboat is skipped."
    exit 0
fi

build=${1:-build}
runs=${2:-5}
bench="$build/bin/bench_main_window_refresh"
if [ ! -x "$bench" ]; then
    echo "$bench is missing: build the benchmarks first (./test builds them)." >&2
    exit 1
fi

work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# 500 feeds of 20 items, written once and served as static files.
python3 - "$work/feeds" <<'PY'
import os, sys
folder = sys.argv[1]
os.makedirs(folder)
for channel in range(500):
    items = []
    for i in range(20):
        items.append(
            "<item><title>Post %d of channel %d</title><link>http://127.0.0.1/c%d/p%d</link>"
            "<guid>c%d-p%d</guid><pubDate>Mon, 14 Dec 2026 %02d:%02d:00 GMT</pubDate>"
            "<description>%s</description></item>"
            % (i, channel, channel, i, channel, i, 10 + i % 12, 10 + i % 50,
               "A paragraph of the post's text. " * (8 + i % 24)))
    with open(os.path.join(folder, "feed%d.xml" % channel), "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>'
                  "<title>Channel %d</title><link>http://127.0.0.1/</link>"
                  "<description>a benchmark feed</description>\n%s</channel></rss>\n"
                  % (channel, "\n".join(items)))
PY

# The server picks a free port and writes it down.
python3 - "$work/feeds" "$work/port" <<'PY' &
import functools, http.server, sys
class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(QuietHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
import os
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
server=$!
for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")"

: >"$work/urls"
for channel in $(seq 0 499); do echo "$base/feed$channel.xml" >>"$work/urls"; done
printf 'reload-threads 5\n' >"$work/config"

now_ms() { date +%s%3N; }
: >"$work/newsboat.ms"
: >"$work/vexo.ms"
: >"$work/vexo_refresh.ms"
for run in $(seq "$runs"); do
    rm -f "$work/cache.db"
    start=$(now_ms)
    HOME="$work" newsboat -u "$work/urls" -c "$work/cache.db" -C "$work/config" -x reload >/dev/null 2>&1
    echo $(($(now_ms) - start)) >>"$work/newsboat.ms"

    start=$(now_ms)
    VEXO_BENCH_FEED_BASE="$base" VEXO_BENCH_EXPECT_POSTS=10000 "$bench" >"$work/vexo.out" 2>&1 || true
    whole=$(($(now_ms) - start))
    refresh=$(sed -n 's/.*wall time \([0-9]*\) ms.*/\1/p' "$work/vexo.out" | tail -1)
    if [ -z "$refresh" ]; then
        echo "run $run: VEXO's refresh did not finish:" >&2
        cat "$work/vexo.out" >&2
        exit 1
    fi
    echo "$whole" >>"$work/vexo.ms"
    echo "$refresh" >>"$work/vexo_refresh.ms"
    echo "run $run: newsboat $(tail -1 "$work/newsboat.ms") ms, VEXO $whole ms (its refresh alone $refresh ms)"
done

python3 - "$work/newsboat.ms" "$work/vexo.ms" "$work/vexo_refresh.ms" <<'PY'
import statistics, sys
newsboat = [int(line) for line in open(sys.argv[1]) if line.strip()]
vexo = [int(line) for line in open(sys.argv[2]) if line.strip()]
refresh = [int(line) for line in open(sys.argv[3]) if line.strip()]
print("500 feeds x 20 items, %d interleaved runs each, whole processes" % len(vexo))
print("newsboat: min %d ms, median %.0f ms" % (min(newsboat), statistics.median(newsboat)))
print("VEXO:     min %d ms, median %.0f ms" % (min(vexo), statistics.median(vexo)))
print("for information, VEXO's refresh alone: min %d ms, median %.0f ms"
      % (min(refresh), statistics.median(refresh)))
print("ratio (VEXO time / newsboat time): min %.2f, median %.2f (goal: <= 0.7)"
      % (min(vexo) / min(newsboat), statistics.median(vexo) / statistics.median(newsboat)))
PY
