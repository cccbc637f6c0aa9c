#!/usr/bin/env bash
# /share_key requests per second against nginx serving the same 460 bytes
# from a static file (2 workers), measured with the same wrk run in one go.
#
# Usage: bench/share_key.sh [BUILD_DIR] [SECONDS] [ROUNDS]
#   BUILD_DIR defaults to $GRIDKEY_BUILD or build/; SECONDS to 10; ROUNDS
#   (alternating runs on each server, medians compared) to 3, which evens
#   out a machine shared with other work.
# Needs 127.0.0.1:7705 free; nginx listens on 127.0.0.1:7790.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-${GRIDKEY_BUILD:-build}}")
seconds=${2:-10}
rounds=${3:-3}
nginx_port=7790

work=$(mktemp -d)
chmod 755 "$work"
service_pid=
nginx_pid=
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # url
    for _ in $(seq 1 600); do
        curl -sf -o /dev/null "$1" && return 0
        sleep 0.05
    done
    echo "no answer from $1" >&2
    exit 1
}

rate() {  # url
    wrk -t2 -c64 -d"${seconds}s" "$1" | tee /dev/stderr | awk '/^Requests\/sec:/ { print $2 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

mkdir -p "$work/cwd" "$work/www" "$work/nginx"
while curl -s -o /dev/null http://127.0.0.1:7705/share_key; do sleep 0.5; done  # someone else's service
(cd "$work/cwd" && exec "$build/gridkey-service" 2>/dev/null) &
service_pid=$!
wait_for http://127.0.0.1:7705/share_key
kill -0 "$service_pid" || { echo "gridkey-service did not start" >&2; exit 1; }
curl -sf -o "$work/www/share_key" http://127.0.0.1:7705/share_key
chmod 644 "$work/www/share_key"

cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
    }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
wait_for "http://127.0.0.1:$nginx_port/share_key"
cmp -s "$work/www/share_key" <(curl -sf "http://127.0.0.1:$nginx_port/share_key") ||
    { echo "nginx serves other bytes" >&2; exit 1; }

ours_runs=()
theirs_runs=()
for round in $(seq 1 "$rounds"); do
    echo "== round $round: gridkey-service /share_key" >&2
    ours_runs+=("$(rate http://127.0.0.1:7705/share_key)")
    echo "== round $round: nginx, 2 workers, static file" >&2
    theirs_runs+=("$(rate "http://127.0.0.1:$nginx_port/share_key")")
done
echo "gridkey-service runs: ${ours_runs[*]}; nginx runs: ${theirs_runs[*]}"
ours=$(printf '%s\n' "${ours_runs[@]}" | median)
theirs=$(printf '%s\n' "${theirs_runs[@]}" | median)

awk -v a="$ours" -v b="$theirs" \
    'BEGIN { printf "medians: gridkey-service %.0f req/s, nginx %.0f req/s, ratio %.2f (goal >= 0.8)\n", a, b, a / b }'
