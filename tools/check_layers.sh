#!/usr/bin/env bash
# Checks that includes go down the layers (docs/ARCHITECTURE.md): nothing in platform/ or base/
# and nothing in the core below the windows (server/, data/) includes a header of a layer above
# it, and no header of any layer includes one above its own. Sources of the user-interface
# subsystems may reach upward: those libraries link in one cycle.
#   tools/check_layers.sh [ROOT]      exit 0 when clean, 1 with one line per fault
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# Folder and rank, lowest first. Folders of one rank may include each other's headers.
LAYERS="
platform 0
base 1
server 2
data 3
viewer 4
annotations 4
report 4
print 4
plugins 4
frames 5
app 6
settings 6
collab 6
resources 6
setup 6
"
# Folders that are no layer of the program.
NOT_LAYERS=" tests bench tools cmake docs build "
# Folders whose sources are held to the layers as their headers are; what they need from above
# reaches them through the host interfaces they declare (server/ServerHost.h, data/StudyHost.h).
CORE=" platform base server data "
declare -A rank
while read -r folder value; do
    [ -n "$folder" ] && rank[$folder]=$value
done <<<"$LAYERS"

faults=0
fault() {
    echo "$1"
    faults=$((faults + 1))
}

cd "$root" || exit 2
for dir in */; do
    folder=${dir%/}
    [[ "$NOT_LAYERS" == *" $folder "* ]] && continue
    [ -n "$(find "$folder" -name '*.h' -o -name '*.cpp' | head -n 1)" ] || continue
    if [ -z "${rank[$folder]+set}" ]; then
        fault "$folder/: a folder of code with no layer (add it to tools/check_layers.sh)"
        continue
    fi
    own=${rank[$folder]}
    while IFS= read -r file; do
        # Sources above the core may include upward; their headers may not.
        if [[ "$CORE" != *" $folder "* ]] && [[ "$file" != *.h ]]; then
            continue
        fi
        while IFS=: read -r line target; do
            top=${target%%/*}
            [ "$top" = "$target" ] && continue
            [ -z "${rank[$top]+set}" ] && continue
            if [ "${rank[$top]}" -gt "$own" ]; then
                fault "$file:$line: includes $target, a layer above $folder/"
            fi
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" \
            | sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
    done < <(find "$folder" \( -name '*.h' -o -name '*.cpp' \) | sort)
done

if [ "$faults" -gt 0 ]; then
    echo "$faults upward include(s)"
    exit 1
fi
exit 0
