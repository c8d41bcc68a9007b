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
# Upward includes of core sources not yet behind a host interface, "file include" a line. Any
# other upward include fails, and so does a line here whose include is gone: the list only
# shrinks.
PENDING="
data/DcvGroup.cpp viewer/ImagePanel.h
data/DcvImage.cpp report/Report.h
data/DcvImage.cpp viewer/ImagePanel.h
data/DcvImage.cpp viewer/ImageTile.h
data/DcvImage.cpp viewer/ImageViewState.h
data/DcvImageDisplay.cpp viewer/ImagePanel.h
data/DcvImageDisplay.cpp viewer/ImageTile.h
data/DcvImageDisplay.cpp viewer/ImageViewState.h
data/DcvStudy.cpp annotations/SpineLabelModel.h
data/DcvStudy.cpp frames/StudyHeader.h
data/DcvStudy.cpp report/Report.h
data/DicomDirStudies.cpp frames/GridListCtrl.h
data/DicomDoc.cpp report/DicomReportStore.h
data/DicomImageLoader.cpp report/DicomReportStore.h
data/PixelDraw.cpp viewer/ImageTile.h
data/PixelDraw.cpp viewer/TileRaster.h
server/AnswerHeaders.cpp data/DicomValueText.h
server/DicomImageRequest.cpp data/DcvImage.h
server/DicomImageRequest.cpp data/DicomImage.h
server/DownloadFrameRequest.cpp data/DicomImage.h
server/HttpRequest.cpp data/DcvImage.h
server/HttpRequest.cpp data/DicomImage.h
server/ImageDataRequest.cpp data/DicomImage.h
server/ImageNotices.cpp data/DcvImage.h
server/ImageNotices.cpp data/DicomImage.h
server/ImageNotices.cpp data/DicomImageLoader.h
server/ImageRequest.cpp data/DcvImage.h
server/ImageRequest.cpp data/DicomImage.h
server/ImageStreamJob.cpp data/ImageStream.h
server/JpegDecodeJob.cpp data/DicomImage.h
server/LockStudyRequest.cpp data/DcvStudy.h
server/LockStudyRequest.cpp data/StudyLife.h
server/LockStudyRequest.cpp report/Report.h
server/PrefetchPass.cpp data/StudyDescriptor.h
server/PutDicomFileRequest.cpp data/DcvImage.h
server/ReportRequest.cpp report/Report.h
server/SendViewerImageDlg.cpp data/DcvImage.h
"

declare -A rank
while read -r folder value; do
    [ -n "$folder" ] && rank[$folder]=$value
done <<<"$LAYERS"

declare -A seen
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
                if [[ "$PENDING" == *$'\n'"$file $target"$'\n'* ]]; then
                    seen[$file $target]=1
                    continue
                fi
                fault "$file:$line: includes $target, a layer above $folder/"
            fi
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" \
            | sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
    done < <(find "$folder" \( -name '*.h' -o -name '*.cpp' \) | sort)
done

while read -r file target; do
    [ -z "$file" ] && continue
    if [ -e "$file" ] && [ -z "${seen[$file $target]+set}" ]; then
        fault "$file: no longer includes $target: take the line out of PENDING in tools/check_layers.sh"
    fi
done <<<"$PENDING"

if [ "$faults" -gt 0 ]; then
    echo "$faults upward include(s)"
    exit 1
fi
exit 0
