#!/usr/bin/env bash
# exit_rounds.sh BUILD_DIR [ROUNDS]
# Opens the sample study as tools/dev.sh run does and quits with Ctrl+Q once it is drawn, ROUNDS
# times (20 unless given), each round on a fresh X server, with the programs of BUILD_DIR (an
# asan build reports what a plain one lets pass: any report ends the program with a status other
# than 0, which fails the round). Stops at the first failing round.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:?usage: exit_rounds.sh BUILD_DIR [ROUNDS]}" && pwd)
rounds=${2:-20}
export LSAN_OPTIONS="suppressions=$here/../support/lsan-system.supp${LSAN_OPTIONS:+ $LSAN_OPTIONS}"
for round in $(seq "$rounds"); do
  if ! QT_QPA_PLATFORM=xcb "$here/with_xvfb.sh" "$build_dir/tests/test_x11" \
    --gtest_filter='Endings/CProgramExitCases.*/SampleStudyCtrlQ' >"${TMPDIR:-/tmp}/exit_round.log" 2>&1; then
    cat "${TMPDIR:-/tmp}/exit_round.log"
    echo "round $round of $rounds failed"
    exit 1
  fi
  echo "round $round of $rounds: status 0"
done
echo "$rounds passed, 0 failed"
