#!/usr/bin/env bash
# Build helper: installs the Debian packages the build needs (as root), configures, builds,
# then either starts the program (run) or runs the whole test suite (test).
#   tools/dev.sh run | test | build     [preset: default, asan, tsan via QB_PRESET]
# "run" alone opens the synthetic sample study (made by the build) from the stand-in server;
# "run FILE..." hands its arguments to the program instead.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-multimedia-dev libgl-dev
  libdcmtk-dev dcmtk libjpeg62-turbo-dev libcurl4-openssl-dev libssl-dev openssl
  libopenjp2-7-dev libopenjp2-tools libhunspell-dev hunspell-en-us libgsm1-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (run as root to install): ${missing[*]}" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

preset=${QB_PRESET:-default}
build_dir=build/$preset
jobs=$(nproc)

configure_and_build() {
  install_packages
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
  ccache -M 5G >/dev/null 2>&1 || true
  cmake --preset "$preset" >/dev/null
  cmake --build "$build_dir" -j "$jobs"
}

# The study that tools/sample_study writes.
SAMPLE_STUDY_UID=1.2.826.0.1.3680043.2.93.900.1

# Serves the sample study on a free loopback port with a random password, fetches its study file
# into a private folder, runs the program on it and stops the server when the program ends.
sample_work=""
sample_server=""
stop_sample_server() {
  if [ -n "$sample_server" ]; then
    kill "$sample_server" 2>/dev/null || true
    wait "$sample_server" 2>/dev/null || true
  fi
  if [ -n "$sample_work" ]; then
    rm -rf "$sample_work"
  fi
}

run_sample_study() {
  local work address session port
  work=$(mktemp -d "${TMPDIR:-/tmp}/quorbex-sample.XXXXXX")
  sample_work=$work
  trap stop_sample_server EXIT
  # The password only ever travels in the environment.
  QB_STANDIN_PASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n') \
    "$build_dir/tools/qb_standin_server" "$build_dir/sample_study" >"$work/server.out" &
  sample_server=$!
  for _ in $(seq 100); do
    [ -s "$work/server.out" ] && break
    sleep 0.1
  done
  # "http://127.0.0.1:PORT session ID"
  read -r address _ session <"$work/server.out" || true
  port=${address##*:}
  if [ -z "${session:-}" ] || [ -z "$port" ]; then
    echo "tools/dev.sh run: the stand-in server did not start" >&2
    exit 1
  fi
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /cases/study.jsp?f=%s HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: sessionid=%s\r\nConnection: close\r\n\r\n' \
    "$SAMPLE_STUDY_UID" "$session" >&3
  sed '1,/^\r$/d' <&3 >"$work/sample.qbs"
  exec 3<&-
  if ! grep -q '^#SessionID:' "$work/sample.qbs"; then
    echo "tools/dev.sh run: the stand-in server gave no study file for the sample study" >&2
    exit 1
  fi
  "$build_dir/quorbex" "$work/sample.qbs"
}

case "${1:-build}" in
  run)
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
      echo "tools/dev.sh run: no display found. quorbex needs a graphical desktop (X11):" >&2
      echo "run it from a desktop session, or set DISPLAY (for example DISPLAY=:0)." >&2
      exit 1
    fi
    configure_and_build
    if [ $# -gt 1 ]; then
      exec "$build_dir/quorbex" "${@:2}"
    fi
    run_sample_study
    ;;
  test)
    configure_and_build
    if [ "$preset" = tsan ]; then
      # ctest --test-dir reads no test presets: Qt's known reports are suppressed here.
      export TSAN_OPTIONS="suppressions=$PWD/tests/support/tsan-qt.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
    fi
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure --timeout 600
    ;;
  build)
    configure_and_build
    ;;
  *)
    echo "usage: tools/dev.sh run|test|build" >&2
    exit 2
    ;;
esac
