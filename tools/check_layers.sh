#!/usr/bin/env bash
# Checks that includes go down the layers (docs/ARCHITECTURE.md): nothing in platform/ or base/,
# in the core below the windows (server/, data/) or in the viewer (viewer/, annotations/)
# includes a header of a layer above it, and no header of any layer includes one above its own.
# Sources of the user-interface subsystems above the viewer may reach upward: those libraries
# link in one cycle.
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
report 5
print 5
plugins 5
frames 6
app 7
settings 7
collab 7
resources 7
setup 7
"
# Folders that are no layer of the program.
NOT_LAYERS=" tests bench tools cmake docs build "
# Folders whose sources are held to the layers as their headers are; what they need from above
# reaches them through the host interfaces they declare (server/ServerHost.h, data/StudyHost.h,
# viewer/ViewerHost.h).
CORE=" platform base server data viewer annotations "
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
ranks=""
for folder in "${!rank[@]}"; do
    ranks+="$folder=${rank[$folder]} "
done
for dir in */; do
    folder=${dir%/}
    [[ "$NOT_LAYERS" == *" $folder "* ]] && continue
    mapfile -t files < <(find "$folder" \( -name '*.h' -o -name '*.cpp' \) | sort)
    [ ${#files[@]} -gt 0 ] || continue
    if [ -z "${rank[$folder]+set}" ]; then
        fault "$folder/: a folder of code with no layer (add it to tools/check_layers.sh)"
        continue
    fi
    core=0
    [[ "$CORE" == *" $folder "* ]] && core=1
    # One pass over the folder's files: a process per file made the check take half a minute.
    found=$(awk -v own="${rank[$folder]}" -v folder="$folder" -v core="$core" -v ranks="$ranks" '
        BEGIN {
            n = split(ranks, pairs, " ")
            for (i = 1; i <= n; i++) {
                split(pairs[i], kv, "=")
                rank[kv[1]] = kv[2]
            }
        }
        # Sources above the core may include upward; their headers may not.
        FNR == 1 { skip = !core && FILENAME !~ /\.h$/ }
        skip { nextfile }
        /^[[:space:]]*#[[:space:]]*include[[:space:]]*"/ {
            target = $0
            sub(/^[^"]*"/, "", target)
            sub(/".*/, "", target)
            slash = index(target, "/")
            if (slash == 0)
                next
            top = substr(target, 1, slash - 1)
            if (!(top in rank))
                next
            if (rank[top] + 0 > own + 0)
                printf "%s:%d: includes %s, a layer above %s/\n", FILENAME, FNR, target, folder
        }' "${files[@]}")
    if [ -n "$found" ]; then
        echo "$found"
        faults=$((faults + $(printf '%s\n' "$found" | wc -l)))
    fi
done

if [ "$faults" -gt 0 ]; then
    echo "$faults upward include(s)"
    exit 1
fi
exit 0
