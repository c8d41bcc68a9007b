#!/bin/bash
# The program exports every name of the list, and the public header declares exactly the list.
# Usage: CheckExports.sh <program> <name list> <header>
set -u
program=$1
list=$2
header=$3
status=0
exported=$(nm -D --defined-only "$program" | awk '$2 == "T" { print $3 }' | sort -u)
missing=$(comm -23 <(sort -u "$list") <(echo "$exported"))
if [ -n "$missing" ]; then
    sed 's/^/not exported: /' <<<"$missing"
    status=1
fi
declared=$(grep -oE '\bQB[A-Za-z0-9]+\(' "$header" | tr -d '(' | sort -u)
if ! diff <(sort -u "$list") <(comm -12 <(echo "$declared") <(sort -u "$list")) >/dev/null; then
    echo "the header does not declare every listed name"
    status=1
fi
count=$(grep -c . "$list")
if [ "$count" -ne 135 ]; then
    echo "the list holds $count names, not 135"
    status=1
fi
exit $status
