#!/usr/bin/env bash
# run_sample.sh BUILD_DIR
# Serves the sample study (made by the build in BUILD_DIR) from the stand-in server on a free
# loopback port, fetches its study file into a private folder, runs the program on it and stops
# the server when the program ends. The exit status is the program's.
# tools/dev.sh run starts the program this way, and so do the X11 tests.
# The program starts signed on. Should the server ask again, its user is "viewer" and its
# password the one this script prints at the start: QB_SAMPLE_PASSWORD when it is set, else a
# new random one for each run (the server listens on loopback only, for this run alone).
set -euo pipefail

build_dir=${1:?usage: run_sample.sh BUILD_DIR}

# The study that tools/sample_study writes.
SAMPLE_STUDY_UID=1.2.826.0.1.3680043.2.93.900.1

work=$(mktemp -d "${TMPDIR:-/tmp}/quorbex-sample.XXXXXX")
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_server EXIT

user=viewer
password=${QB_SAMPLE_PASSWORD:-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')}
echo "run_sample.sh: the sample's server signs you on; should it ask, sign on as" \
  "\"$user\" with the password \"$password\"." >&2
# To the server the password travels in the environment only, never on a command line.
QB_STANDIN_PASSWORD=$password \
  "$build_dir/tools/qb_standin_server" "$build_dir/sample_study" --user "$user" \
  --templates "$build_dir/sample_templates" >"$work/server.out" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/server.out" ] && break
  sleep 0.1
done
# "http://127.0.0.1:PORT session ID"
read -r address _ session <"$work/server.out" || true
port=${address##*:}
if [ -z "${session:-}" ] || [ -z "$port" ]; then
  echo "run_sample.sh: the stand-in server did not start" >&2
  exit 1
fi
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /cases/study.jsp?f=%s HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: sessionid=%s\r\nConnection: close\r\n\r\n' \
  "$SAMPLE_STUDY_UID" "$session" >&3
sed '1,/^\r$/d' <&3 >"$work/sample.qbs"
exec 3<&-
if ! grep -q '^#SessionID:' "$work/sample.qbs"; then
  echo "run_sample.sh: the stand-in server gave no study file for the sample study" >&2
  exit 1
fi
"$build_dir/quorbex" "$work/sample.qbs"
