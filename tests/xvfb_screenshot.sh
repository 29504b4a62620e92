#!/usr/bin/env bash
# Starts the built program in a virtual X server (Xvfb), takes a screenshot of its screen
# with ImageMagick's `import`, then asks the program to quit (SIGTERM, which SDL turns into a
# quit event) and checks that it ended cleanly. For anyone who wants to see the real window.
#
#   tests/xvfb_screenshot.sh [program] [screenshot.png] [seconds before the shot]
#
# Defaults: build/release/bin/kest, kest-screenshot.png, 3 seconds. A screen still black then
# has not drawn its first frame (a loaded machine, a sanitized build): it is shot again every
# second, for up to two minutes, until it shows something.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/release/bin/kest}")
shot=$(realpath -m "${2:-kest-screenshot.png}")
wait_seconds=${3:-3}

for tool in Xvfb import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (run scripts/setup.sh)" >&2; exit 2; }
done
[ -x "$program" ] || { echo "no program at $program (run ./dev.sh build)" >&2; exit 2; }

# Everything below runs inside the virtual display.
inner=$(cat <<'INNER'
set -u
program=$1 shot=$2 wait_seconds=$3
SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy "$program" &
pid=$!
sleep "$wait_seconds"
deadline=$((SECONDS + 120))
while :; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; echo "the program ended early with exit code $?" >&2; exit 1
  fi
  import -window root "$shot"
  # The brightest of 16 x 9 block averages, 0 to 255.
  brightest=$(convert "$shot" -colorspace gray -scale '16x9!' -format '%[fx:int(maxima*255)]' info:)
  if [ "$brightest" -gt 24 ] || [ "$SECONDS" -ge "$deadline" ]; then break; fi
  sleep 1
done
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
echo "program exit code: $code"
exit "$code"
INNER
)

"$(dirname "$0")/xvfb.sh" bash -c "$inner" kest-xvfb "$program" "$shot" "$wait_seconds"
echo "screenshot: $shot"
