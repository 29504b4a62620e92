#!/usr/bin/env bash
# Starts the built program in a virtual X server (Xvfb), asks it to quit by SIGTERM a while
# after its window appeared (SDL turns the signal into a quit event) and reports how long it
# took to end.
#
#   tests/xvfb_quit.sh program [seconds after the window appeared] [SDL audio driver]
#
# Prints "quit after: <ms> ms" and "program exit code: <code>"; exits with the program's code,
# or 1 when the program ended before it was asked to.
set -euo pipefail

program=$(realpath "$1")
wait_seconds=${2:-3}
audio_driver=${3:-dummy}

for tool in Xvfb xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (run scripts/setup.sh)" >&2; exit 2; }
done
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }

inner=$(cat <<'INNER'
set -u
program=$1 wait_seconds=$2 audio_driver=$3
# SDL's disk driver writes to a regular file only.
sound=$(mktemp)
trap 'rm -f "$sound"' EXIT
SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=$audio_driver SDL_AUDIO_DISK_OUTPUT_FILE=$sound "$program" &
pid=$!
# Until SDL has set up its quit handling a SIGTERM ends the process outright: wait for the
# window, which comes after it.
for _ in $(seq 600); do
  xwininfo -name Kest >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep "$wait_seconds"
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"; echo "the program ended early with exit code $?" >&2; exit 1
fi
start=$(date +%s%N)
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
end=$(date +%s%N)
echo "quit after: $(( (end - start) / 1000000 )) ms"
echo "program exit code: $code"
exit "$code"
INNER
)

"$(dirname "$0")/xvfb.sh" bash -c "$inner" kest-xvfb "$program" "$wait_seconds" "$audio_driver"
