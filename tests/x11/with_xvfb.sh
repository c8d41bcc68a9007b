#!/usr/bin/env bash
# with_xvfb.sh COMMAND [ARG...]
# Runs the command on a private X server (Xvfb, 1920x1080, no TCP, its own cookie) on a display
# number the server picks itself, so that parallel runs never share a display (and it does not
# reset between clients, so one test program may connect again and again); the server stops
# with the command, whose exit status is passed on.
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-xvfb.XXXXXX") || exit 1
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export XAUTHORITY=$work/auth
: >"$XAUTHORITY"
# The server reads every cookie of the file, whatever display the entry names.
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" || exit 1
Xvfb -displayfd 3 -auth "$XAUTHORITY" -noreset -nolisten tcp -screen 0 1920x1080x24 \
  3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    break
  fi
  sleep 0.05
done
display=$(head -n1 "$work/display" 2>/dev/null)
if [ -z "$display" ]; then
  echo "with_xvfb.sh: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie" || exit 1
export DISPLAY=:$display
unset WAYLAND_DISPLAY

"$@"
