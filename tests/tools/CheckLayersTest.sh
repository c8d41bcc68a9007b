#!/usr/bin/env bash
# The layer check on a small tree: clean as it stands, and each added include below either
# passes or fails, naming the file, as the layers say.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../../tools/check_layers.sh
fixture=$here/../fixtures/layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
expect() {
    local name=$1 wanted=$2 file=$3 output status
    output=$(bash "$check" "$work/tree" 2>&1)
    status=$?
    if [ "$wanted" = pass ] && [ "$status" -ne 0 ]; then
        echo "FAIL $name: the check refused a clean tree: $output"
        failures=$((failures + 1))
    elif [ "$wanted" = fail ] && { [ "$status" -ne 1 ] || [[ "$output" != *"$file"* ]]; }; then
        echo "FAIL $name: wanted a fault naming $file, got status $status: $output"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

fresh() {
    rm -rf "$work/tree"
    cp -R "$fixture" "$work/tree"
}

fresh
expect "fixture as it stands" pass ""

# name | file | line added | pass or fail | what the fault names (the file unless given)
while IFS='|' read -r name file line wanted names; do
    [ -z "$name" ] && continue
    fresh
    mkdir -p "$(dirname "$work/tree/$file")"
    echo "$line" >>"$work/tree/$file"
    expect "$name" "$wanted" "${names:-$file}"
done <<'CASES'
platform source includes base|platform/Mutex.cpp|#include "base/Text.h"|fail
base source includes data|base/Text.cpp|#include "data/Study.h"|fail
base header includes app|base/Text.h|#include "app/App.h"|fail
server header includes data|server/Request.h|#include "data/Study.h"|fail
data header includes viewer|data/Study.h|#include "viewer/Panel.h"|fail
include written with blanks|data/Study.h|  #  include "app/App.h"|fail
header includes a folder of its own rank|plugins/Plugin.h|#include "print/Print.h"|pass
header includes a lower layer|app/App.h|#include "platform/Mutex.h"|pass
user-interface source includes upward|plugins/Plugin.cpp|#include "frames/Frame.h"|pass
viewer header includes plugins|viewer/Panel.h|#include "plugins/Plugin.h"|fail
viewer source includes app|viewer/Panel.cpp|#include "app/App.h"|fail
viewer source includes frames|viewer/Panel.cpp|#include "frames/Frame.h"|fail
viewer source includes report|viewer/Panel.cpp|#include "report/Report.h"|fail
viewer source includes collab|viewer/Panel.cpp|#include "collab/Session.h"|fail
annotations source includes app|annotations/Ruler.cpp|#include "app/App.h"|fail
annotations source includes print|annotations/Ruler.cpp|#include "print/Print.h"|fail
annotations source includes the viewer|annotations/Ruler.cpp|#include "viewer/Panel.h"|pass
viewer source includes annotations|viewer/Panel.cpp|#include "annotations/Ruler.h"|pass
viewer source includes data|viewer/Panel.cpp|#include "data/Study.h"|pass
server source includes app|server/Request.cpp|#include "app/App.h"|fail
server source includes data|server/Request.cpp|#include "data/Study.h"|fail
data source includes viewer|data/Study.cpp|#include "viewer/Panel.h"|fail
system header named like a layer|base/Text.h|#include <app/App.h>|pass
test includes anything|tests/AppTest.cpp|#include "app/App.h"|pass
folder of code with no layer|extra/Thing.h|#include "base/Text.h"|fail|extra/
CASES

[ "$failures" -eq 0 ]
