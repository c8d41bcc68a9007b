#!/usr/bin/env bash
# with_xvfb.sh COMMAND [ARG...]
# Runs the command on a private X server (Xvfb, 1920x1080, no TCP, its own cookie) on a display
# number the server picks itself, so that parallel runs never share a display (and it does not
# reset between clients, so one test program may connect again and again); the server stops
# with the command, whose exit status is passed on. With QB_X11_WM set (say to openbox) that
# window manager runs on the display too, as on a desktop, and the command starts once it
# manages the screen.
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-xvfb.XXXXXX") || exit 1
server=""
manager=""
cleanup() {
  if [ -n "$manager" ]; then
    kill "$manager" 2>/dev/null
    wait "$manager" 2>/dev/null
  fi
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

if [ -n "${QB_X11_WM:-}" ]; then
  $QB_X11_WM >"$work/wm.log" 2>&1 &
  manager=$!
  # A manager that follows the desktop conventions names its check window on the root.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    if ! kill -0 "$manager" 2>/dev/null; then
      echo "with_xvfb.sh: $QB_X11_WM did not start" >&2
      cat "$work/wm.log" >&2
      exit 1
    fi
    sleep 0.05
  done
fi

"$@"
