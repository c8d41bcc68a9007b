// The table of every service the viewer exports to plug-ins, by name. Taking each address here
// also keeps every export in the program, whichever of them the program calls itself.
#include "plugins/ExportTable.h"

#include "plugins/QBPlugin.h"

#include <cstring>

namespace
{

// Resolves the name of an exported service to the address of the function behind it. A constant
// array pairs each name with its function, FindHostExport walks that array from the front and
// compares whole names, and HostExportCount derives its length from the same array. The table is
// the only state, and nothing here writes to it, so lookups may come in any order. Addresses are
// handed out without their type, so whoever asks for one must know the signature that the plug-in
// header declares for the name.
struct SExport {
    // Points at a string literal, which lives as long as the program, so no entry owns or frees
    // its text.
    const char* name;
    // The signature is lost here. A caller has to cast back to the exact function type before
    // calling.
    void* address;
};

// Builds name and address from one token, so the two cannot drift apart: QB_EXPORT(QBFree) becomes
// the text "QBFree" beside the address of QBFree. A name that the plug-in header does not declare
// fails to compile instead of leaving a dead entry.
#define QB_EXPORT(name)                                                                            \
    {                                                                                              \
#name, reinterpret_cast < void*>(&name)                                                    \
    }
// A new service needs its declaration in the plug-in header and one line here. The spelling of an
// entry is what plug-ins ask for, so renaming or dropping one makes a lookup of the old name give
// null. The lookup does not rely on the order of the lines.
const SExport kExports[] = {
    QB_EXPORT(QBActivateInGrid),
    QB_EXPORT(QBAddMenu),
    QB_EXPORT(QBCanDeleteImage),
    QB_EXPORT(QBClearMagicX),
    QB_EXPORT(QBCreateConvertModTab8),
    QB_EXPORT(QBCreateConvertQBTab8),
    QB_EXPORT(QBCreateConvertab8),
    QB_EXPORT(QBCreateNewDicomFile),
    QB_EXPORT(QBCreateNewFile),
    QB_EXPORT(QBCreateVolume),
    QB_EXPORT(QBCreateWindowInActiveCell),
    QB_EXPORT(QBCreateWindowInPlace),
    QB_EXPORT(QBDeleteImage),
    QB_EXPORT(QBDeleteProfileEntry),
    QB_EXPORT(QBDestroyNewFile),
    QB_EXPORT(QBDestroyPluginWindow),
    QB_EXPORT(QBDicomToString),
    QB_EXPORT(QBDicomToStringIndex),
    QB_EXPORT(QBDoModal),
    QB_EXPORT(QBDrawOrientation),
    QB_EXPORT(QBFree),
    QB_EXPORT(QBGetActiveImage),
    QB_EXPORT(QBGetActiveImagePanel),
    QB_EXPORT(QBGetActiveView),
    QB_EXPORT(QBGetCompletionRate),
    QB_EXPORT(QBGetCompressionRate),
    QB_EXPORT(QBGetCurrentServer),
    QB_EXPORT(QBGetCurrentUser),
    QB_EXPORT(QBGetDIBPalette),
    QB_EXPORT(QBGetDicomDataSet),
    QB_EXPORT(QBGetDicomElementCount),
    QB_EXPORT(QBGetDicomFloat32),
    QB_EXPORT(QBGetDicomFloat32Index),
    QB_EXPORT(QBGetDicomFloat64),
    QB_EXPORT(QBGetDicomFloat64Index),
    QB_EXPORT(QBGetDicomMetaInfo),
    QB_EXPORT(QBGetDicomSequence),
    QB_EXPORT(QBGetDicomSequenceIndex),
    QB_EXPORT(QBGetDicomSint16),
    QB_EXPORT(QBGetDicomSint16Index),
    QB_EXPORT(QBGetDicomSint32),
    QB_EXPORT(QBGetDicomSint32Index),
    QB_EXPORT(QBGetDicomStringArray),
    QB_EXPORT(QBGetDicomStringArrayIndex),
    QB_EXPORT(QBGetDicomTagKey),
    QB_EXPORT(QBGetDicomUint16),
    QB_EXPORT(QBGetDicomUint16Index),
    QB_EXPORT(QBGetDicomUint32),
    QB_EXPORT(QBGetDicomUint32Index),
    QB_EXPORT(QBGetDicomUint8Array),
    QB_EXPORT(QBGetDicomUint8ArrayIndex),
    QB_EXPORT(QBGetDownloadRate),
    QB_EXPORT(QBGetGroup),
    QB_EXPORT(QBGetGroupCount),
    QB_EXPORT(QBGetGroupImageID),
    QB_EXPORT(QBGetGroupOfImage),
    QB_EXPORT(QBGetImageCount),
    QB_EXPORT(QBGetImageID),
    QB_EXPORT(QBGetImagePanelBackground),
    QB_EXPORT(QBGetImagePanelOfPlace),
    QB_EXPORT(QBGetImagePanelOfView),
    QB_EXPORT(QBGetLogPalette),
    QB_EXPORT(QBGetMonitorIndex),
    QB_EXPORT(QBGetOrientation),
    QB_EXPORT(QBGetPalceOfWindow),
    QB_EXPORT(QBGetPlaceOfImagePanel),
    QB_EXPORT(QBGetPlaceOfWindow),
    QB_EXPORT(QBGetProfileBool),
    QB_EXPORT(QBGetProfileInt),
    QB_EXPORT(QBGetProfileString),
    QB_EXPORT(QBGetSequence),
    QB_EXPORT(QBGetSequenceIndex),
    QB_EXPORT(QBGetSeriesUID),
    QB_EXPORT(QBGetStudyCount),
    QB_EXPORT(QBGetStudyUID),
    QB_EXPORT(QBGetUint8Array),
    QB_EXPORT(QBGetUint8ArrayIndex),
    QB_EXPORT(QBGetView),
    QB_EXPORT(QBGetViewCount),
    QB_EXPORT(QBGetWindowLevel),
    QB_EXPORT(QBGetZoomFactor),
    QB_EXPORT(QBHasCollaborationControl),
    QB_EXPORT(QBImageDraw),
    QB_EXPORT(QBImageGetColumns),
    QB_EXPORT(QBImageGetInputBits),
    QB_EXPORT(QBImageGetOrientation),
    QB_EXPORT(QBImageGetPixelSpacing),
    QB_EXPORT(QBImageGetPosition),
    QB_EXPORT(QBImageGetQBMax),
    QB_EXPORT(QBImageGetQBMin),
    QB_EXPORT(QBImageGetQBPixelSpacing),
    QB_EXPORT(QBImageGetRescaleIntercept),
    QB_EXPORT(QBImageGetRescaleSlope),
    QB_EXPORT(QBImageGetRows),
    QB_EXPORT(QBImageGetStudyUID),
    QB_EXPORT(QBImageGetType),
    QB_EXPORT(QBImagePanelSetWindowLevel),
    QB_EXPORT(QBImagePanelSetZoomFactor),
    QB_EXPORT(QBImageSOPInstanceUID),
    QB_EXPORT(QBIsGreyscaleMonitor),
    QB_EXPORT(QBIsLossless),
    QB_EXPORT(QBLockImageData),
    QB_EXPORT(QBMessageBox),
    QB_EXPORT(QBNewFileAddToViewer),
    QB_EXPORT(QBNewFileInsertDatasetFloat64),
    QB_EXPORT(QBNewFileInsertDatasetUint8Array),
    QB_EXPORT(QBNewFileNewSeriesUID),
    QB_EXPORT(QBNewFileRemoveDatasetTag),
    QB_EXPORT(QBNewFileSetDatasetFloat32),
    QB_EXPORT(QBNewFileSetDatasetFloat64),
    QB_EXPORT(QBNewFileSetDatasetSint16),
    QB_EXPORT(QBNewFileSetDatasetSint32),
    QB_EXPORT(QBNewFileSetDatasetSint8),
    QB_EXPORT(QBNewFileSetDatasetString),
    QB_EXPORT(QBNewFileSetDatasetUint16),
    QB_EXPORT(QBNewFileSetDatasetUint32),
    QB_EXPORT(QBNewFileSetDatasetUint8),
    QB_EXPORT(QBNewFileSetDatasetUint8Array),
    QB_EXPORT(QBPluginMFCOnIdle),
    QB_EXPORT(QBPluginMFCPreTranslateMessage),
    QB_EXPORT(QBPutGroupToPlace),
    QB_EXPORT(QBRefreshToolbars),
    QB_EXPORT(QBReleaseImageData),
    QB_EXPORT(QBReleasePlace),
    QB_EXPORT(QBReleaseVolume),
    QB_EXPORT(QBSendDataToCollaborationPeers),
    QB_EXPORT(QBSendToolStateToCollaborationPeers),
    QB_EXPORT(QBSetActiveView),
    QB_EXPORT(QBSetMagicX),
    QB_EXPORT(QBUpdateTool),
    QB_EXPORT(QBUpdateVolume),
    QB_EXPORT(QBWriteProfileBool),
    QB_EXPORT(QBWriteProfileHex),
    QB_EXPORT(QBWriteProfileInt),
    QB_EXPORT(QBWriteProfileString),
};
#undef QB_EXPORT

} // namespace

// Scans linearly and matches the exact, case-sensitive name, so "QBFree" is found while "qbfree"
// gives null.
void* FindHostExport(const char* name)
{
    // strcmp must not be given a null pointer, so a missing name is answered like an unknown one.
    if (!name)
        return nullptr;
    // Compares characters, not pointers, because the caller's text is a different string from the
    // literal in the table.
    for (const SExport& entry : kExports)
        if (std::strcmp(entry.name, name) == 0)
            return entry.address;
    // Null is the only sign of an unknown name, so callers must test for it before they call
    // through the result.
    return nullptr;
}

// Follows the table by itself when entries are added or removed.
int HostExportCount()
{
    // Bytes of the whole array divided by bytes of one entry: three entries of 16 bytes would give
    // 48 / 16 = 3. This works only while kExports is a real array and not a pointer.
    return int(sizeof kExports / sizeof kExports[0]);
}
