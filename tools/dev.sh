#!/usr/bin/env bash
# Build helper: installs the Debian packages the build needs (as root), configures, builds,
# then either starts the program (run) or runs the whole test suite (test).
#   tools/dev.sh run | test | build     [preset: default, asan, tsan via QB_PRESET]
# "run" alone opens the synthetic sample study (made by the build) from the stand-in server;
# "run FILE..." hands its arguments to the program instead.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libgl-dev
  libdcmtk-dev dcmtk libjpeg62-turbo-dev libcurl4-openssl-dev libssl-dev openssl
  libopenjp2-7-dev libopenjp2-tools libhunspell-dev hunspell-en-us libgsm1-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev lld
  xvfb xauth x11-utils openbox xdotool libxcb1-dev libxcb-xtest0-dev poppler-utils fonts-dejavu-core)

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

# configure_and_build [TARGET...]: everything, or only the targets given.
configure_and_build() {
  install_packages
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
  ccache -M 5G >/dev/null 2>&1 || true
  cmake --preset "$preset" >/dev/null
  cmake --build "$build_dir" -j "$jobs" ${1:+--target "$@"}
}

case "${1:-build}" in
  run)
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
      echo "tools/dev.sh run: no display found. quorbex needs a graphical desktop (X11):" >&2
      echo "run it from a desktop session, or set DISPLAY (for example DISPLAY=:0)." >&2
      exit 1
    fi
    # The program alone, with the stand-in server and the sample study it opens (run_sample.sh).
    configure_and_build quorbex qb_standin_server sample_study
    if [ $# -gt 1 ]; then
      exec "$build_dir/quorbex" "${@:2}"
    fi
    exec bash tools/run_sample.sh "$build_dir"
    ;;
  test)
    configure_and_build
    if [ "$preset" = asan ]; then
      export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan-system.supp${LSAN_OPTIONS:+ $LSAN_OPTIONS}"
    fi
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
