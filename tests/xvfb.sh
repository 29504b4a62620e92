#!/usr/bin/env bash
# Runs a command in a virtual X server (Xvfb, 1280 x 720 x 24) of its own and ends the server
# with it; exits with the command's code.
#
#   tests/xvfb.sh command [arguments...]
#
# The server picks a free display number itself (-displayfd) and reports it once it accepts
# clients. xvfb-run's --auto-servernum only looks for lock files, so two runs started at the
# same moment could pick one display: the second server failed, and its command then ran on
# the first one's display, which went away when that run ended. The server does not reset
# when its last client leaves: a script's short-lived X tools (xwininfo waiting for a window)
# would otherwise reset it just as the program under test connects, which then fails.
set -euo pipefail

command -v Xvfb >/dev/null || { echo "Xvfb is missing (run scripts/setup.sh)" >&2; exit 2; }

reported=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$reported" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$reported"' EXIT

for _ in $(seq 600); do
  [ -s "$reported" ] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb failed to start" >&2; exit 1; }
  sleep 0.1
done
display=$(head -n 1 "$reported")
[ -n "$display" ] || { echo "Xvfb did not report its display within a minute" >&2; exit 1; }

code=0
DISPLAY=":$display" "$@" || code=$?
exit "$code"
