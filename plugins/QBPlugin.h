/* The interface between the viewer and its plug-in libraries.
 *
 * A plug-in is a shared library ("name.so") that exports the entry points below with C linkage.
 * The viewer binds them by name; the first eight must all be present. Windows are QWidget
 * pointers. Messages reach a plug-in window (and the global message window) as one record,
 * sent synchronously: the answer is in the record's result when the send returns.
 *
 * Plain C for x86-64: fixed-width integers and pointer-sized values only.
 */
#ifndef QB_PLUGIN_H
#define QB_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One message to a plug-in window, or one input message offered to a plug-in's
 * pre-translation entry (keys: WM_KEYDOWN 0x0100 ... with the virtual key in wParam; mouse:
 * WM_MOUSEMOVE 0x0200 ... with the key flags in wParam and y << 16 | x in lParam). */
typedef struct QBPluginMessage {
    uint32_t message;
    uint32_t reserved;
    uintptr_t wParam;
    intptr_t lParam;
    intptr_t result;
} QBPluginMessage;

/* The Qt event type that carries a QBPluginMessage (see QBPluginEvent below). */
#define QB_PLUGIN_EVENT_TYPE 20802

/* Messages from the viewer to plug-in windows. */
/* wParam: uint32_t[3] {command id, code, result flags}; lParam: void*[2] {command UI or
 * extra, handler info} */
#define WM_PLUGIN_CMDMSG 0x8000u
#define WM_PLUGIN_QUERYTOOL 0x8001u /* wParam: record type; lParam: record, size first */
#define WM_PLUGIN_COMMAND 0x8002u /* wParam: command code; lParam: record, size first */
#define WM_PLUGIN_DROPPANEL 0x8003u /* wParam: image panel; lParam: 1 query, 0 drop */
#define WM_PLUGIN_GETSTATE 0x8004u /* wParam: save flag; lParam: char** (freed by QBPluginFree) */
#define WM_PLUGIN_DBLCLICK 0x8005u /* wParam: 2 | key flags << 16; lParam: the tile */
#define WM_PLUGIN_DATA 0x8006u /* wParam: data; lParam: size */
#define WM_PLUGIN_QUERYCLOSE 0x8007u /* answer 1 keeps the studies open */
#define WM_PLUGIN_IDLE 0x8008u /* for modules without QBPluginMFCOnIdle */

/* Messages a container window takes (sent by the viewer on the plug-in's behalf). */
#define WM_APP_PLUGINACTIVATE 0xA001u
#define WM_APP_PLUGINCLOSE 0xA002u

/* Result flags of WM_PLUGIN_CMDMSG. */
#define QB_CMD_HANDLED 0x1u
#define QB_CMD_ENABLED 0x2u
#define QB_CMD_CHECKED 0x4u
#define QB_CMD_INDETERMINATE 0x8u

/* The entry points, in the order the viewer binds them. */
typedef const char* (*QBPluginGetHumanNameFn)(void);
typedef const char* (*QBPluginGetUniquePluginIDFn)(void);
typedef void (*QBPluginInitializeFn)(void);
typedef void (*QBPluginDeleteFn)(void);
/* The window that hears idle messages, commands and the close query; may be null. */
typedef void* (*QBPluginGetGlobalMessageWindowFn)(void);
/* Creates the plug-in's window as a child of parent; nonzero on success. */
typedef int (*QBPluginCreatePluginWindowFn)(const char* text, void* parent);
typedef int (*QBPluginCreatePluginWindowStateFn)(const char* state, void* parent);
/* Frees what the plug-in handed to the viewer (a state text); also called with null. */
typedef void (*QBPluginFreeFn)(void* pointer);
/* Optional: nonzero keeps the message from every later module and from its window. */
typedef int (*QBPluginMFCPreTranslateMessageFn)(QBPluginMessage* message);
/* Optional: called once per idle pass, with 0. */
typedef int (*QBPluginMFCOnIdleFn)(int32_t count);

/* A library's version, read by the viewer from the file without loading it: the text
 * "QBPluginVersion=" followed by four dotted numbers, e.g. QB_PLUGIN_VERSION("1.2.0.0"). */
#define QB_PLUGIN_VERSION_MARK "QBPluginVersion="
#define QB_PLUGIN_VERSION(version)                                                                 \
    __attribute__((used)) static const char qb_plugin_version[] = QB_PLUGIN_VERSION_MARK version

/* ---- Services of the viewer a plug-in calls ----
 *
 * Every service runs on the user-interface thread, never throws, and answers a failure with 0,
 * null or no effect. Handles are the viewer's own objects, opaque here and never freed by the
 * plug-in; a null handle is accepted everywhere. Images are named by their image id text,
 * studies by their Study Instance UID. A text a service returns is a heap copy: give it back
 * with QBFree. Texts passed in are only read during the call. Records passed for filling begin
 * with their size in bytes; a record that is too small is left untouched.
 *
 * DICOM handles (data sets, items, sequences, elements) point to objects of the viewer's own
 * DCMTK 3.6.7: a plug-in that uses them as DCMTK objects must be built against that release.
 *
 * The viewer exports QBPluginMFCOnIdle and QBPluginMFCPreTranslateMessage as well: a plug-in
 * that defines those entries links with -Bsymbolic, so that its own definitions win inside it.
 */

#ifdef __cplusplus
class QWidget;
class QPainter;
class QDialog;
#else
typedef struct QWidget QWidget;
typedef struct QPainter QPainter;
typedef struct QDialog QDialog;
#endif

#ifdef __cplusplus
#define QB_NOEXCEPT noexcept
#else
#define QB_NOEXCEPT
#endif

typedef struct QBPlaceObject* QBPlace; /* a grid cell */
typedef struct QBImagePanelObject* QBImagePanel;
typedef struct QBViewObject* QBView; /* one displayed image of a panel */
typedef struct QBGroupObject* QBGroup; /* a series */
typedef struct QBDicomObjectHandle* QBDicomObject; /* DcmObject: item, sequence or element */
typedef struct QBNewFileObject* QBNewFile;

/* Tool records of WM_PLUGIN_QUERYTOOL / WM_PLUGIN_COMMAND and QBUpdateTool (type 0, 1, 2). */
typedef struct QBOrientationRecord {
    int32_t size; /* 20 */
    int32_t flipHorizontal;
    int32_t flipVertical;
    int32_t rotateLeft;
    int32_t rotateRight;
} QBOrientationRecord;

typedef struct QBWindowLevelRecord {
    int32_t size; /* at least 1056 */
    int32_t reserved;
    int32_t windowWidth;
    int32_t windowCentre;
    int32_t inverted;
    char presetName[1024];
    int32_t imageWindowWidth;
    int32_t imageWindowLower;
    int32_t imageWindowUpper;
} QBWindowLevelRecord;

typedef struct QBZoomRecord {
    int32_t size; /* at least 56 */
    uint8_t reserved[12];
    double zoomX;
    double zoomY;
    uint8_t cleared[24];
} QBZoomRecord;

/* A volume made by QBCreateVolume; the viewer's own part lies in front of it. */
typedef struct QBVolume {
    uint16_t* samples; /* slices x rows x columns, or null (flag QB_VOLUME_NO_BUFFER) */
    uint16_t** slices; /* one pointer per slice, in volume order */
    uint8_t reserved1[20];
    int32_t columns;
    int32_t rows;
    int32_t sliceCount;
    double pixelSpacing[2]; /* (0028,0030) of the first slice */
    double sliceSpacing;
    uint8_t reserved2[24];
    double position[3]; /* of the first slice */
    double rowDirection[3];
    double columnDirection[3];
    double sliceDirection[3];
    char* frameOfReference; /* or null */
    uint8_t reserved3[24];
    int32_t minimum; /* the pixel value a slice value 0 stands for */
    int32_t reserved4;
    double rescaleSlope;
    double rescaleIntercept;
    uint16_t maximum; /* highest value placed by the last update */
    uint8_t reserved5[26];
    int32_t idCount;
    char** imageIds; /* in volume order */
} QBVolume;

#define QB_VOLUME_TILTED 0x1 /* accept a slice direction off the plane normal */
#define QB_VOLUME_NO_BUFFER 0x2 /* slices use the images' data or buffers of their own */

/* Windows and tools. */
QBPlace QBGetPlaceOfWindow(QWidget* window) QB_NOEXCEPT;
QBPlace QBGetPalceOfWindow(QWidget* window) QB_NOEXCEPT; /* the same */
void* QBCreateWindowInActiveCell(const char* pluginId, const char* text) QB_NOEXCEPT;
void* QBCreateWindowInPlace(const char* pluginId, QBPlace place, const char* text) QB_NOEXCEPT;
int32_t QBActivateInGrid(QWidget* window) QB_NOEXCEPT;
int32_t QBDestroyPluginWindow(QWidget* window) QB_NOEXCEPT;
void QBRefreshToolbars(void) QB_NOEXCEPT;
int32_t QBSendToolStateToCollaborationPeers(
    QWidget* window, int32_t code, void* record, int32_t send) QB_NOEXCEPT;
int32_t QBUpdateTool(QWidget* window, int32_t type) QB_NOEXCEPT;
void QBSendDataToCollaborationPeers(QWidget* window, void* data, int32_t size, int32_t send) QB_NOEXCEPT;
int32_t QBHasCollaborationControl(void) QB_NOEXCEPT;
/* Adds "Pop-up\...\Item" to the menu bars of the main frames; key 0 places top-level entries
 * after the sixth, and frames made later get them too. Choosing the item sends
 * WM_PLUGIN_CMDMSG with the plug-in's own command id. 0 when no module has the id. */
int QBAddMenu(
    const char* pluginId, int32_t key, const char* path, int32_t command, int32_t separator) QB_NOEXCEPT;

/* Host services. */
void QBFree(void* pointer) QB_NOEXCEPT;
char* QBGetCurrentUser(void) QB_NOEXCEPT;
char* QBGetCurrentServer(void) QB_NOEXCEPT; /* "scheme://host[:port]", or null */
int32_t QBMessageBox(const char* text, const char* caption, uint32_t style) QB_NOEXCEPT;
int32_t QBDoModal(QDialog* dialog) QB_NOEXCEPT;
/* Marks the point (column x, row y) of the image in every image panel whose images share its
 * frame of reference; z, a and b travel with the point. 0 without an image id, else 1. */
int QBSetMagicX(const char* imageId, int x, int y, int z, int a, int b) QB_NOEXCEPT;
/* Removes the mark from every image panel; 0 without the main frames' pages, else 1. */
int QBClearMagicX(void) QB_NOEXCEPT;
void* QBGetDIBPalette(int32_t monitor) QB_NOEXCEPT; /* the monitor's 0x00BBGGRR entries, or null */
void* QBGetLogPalette(void) QB_NOEXCEPT; /* 256 entries {blue, green, red, 0} */
int32_t QBGetMonitorIndex(QWidget* window) QB_NOEXCEPT;
int32_t QBIsGreyscaleMonitor(int32_t monitor) QB_NOEXCEPT;
uint32_t QBGetImagePanelBackground(void) QB_NOEXCEPT; /* 0x00BBGGRR */
/* The viewer's own idle and pre-translation turns, under the names of entries 9 and 10 (a
 * plug-in may define its own: it links with -Bsymbolic). */
int32_t QBPluginMFCOnIdle(int32_t count);
int32_t QBPluginMFCPreTranslateMessage(QBPluginMessage* message);

/* Places, panels and views. */
QBImagePanel QBGetActiveImagePanel(void) QB_NOEXCEPT;
int32_t QBGetViewCount(QBImagePanel panel) QB_NOEXCEPT;
QBView QBGetView(QBImagePanel panel, int32_t index) QB_NOEXCEPT;
int32_t QBGetActiveView(QBImagePanel panel) QB_NOEXCEPT;
void QBSetActiveView(QBImagePanel panel, int32_t index) QB_NOEXCEPT;
QBImagePanel QBGetImagePanelOfView(QBView view) QB_NOEXCEPT;
QBPlace QBGetPlaceOfImagePanel(QBImagePanel panel) QB_NOEXCEPT;
QBImagePanel QBGetImagePanelOfPlace(QBPlace place) QB_NOEXCEPT;
int32_t QBGetOrientation(QBView view) QB_NOEXCEPT; /* 0 to 7 */
char* QBGetImageID(QBView view) QB_NOEXCEPT;
void QBGetWindowLevel(QBView view, QBWindowLevelRecord* record) QB_NOEXCEPT;
void QBGetZoomFactor(QBView view, QBZoomRecord* record) QB_NOEXCEPT;
void QBImagePanelSetWindowLevel(QBImagePanel panel, int32_t width, int32_t centre) QB_NOEXCEPT;
void QBImagePanelSetZoomFactor(void) QB_NOEXCEPT; /* does nothing */
void QBPutGroupToPlace(QBPlace place, QBGroup group) QB_NOEXCEPT;
void QBReleasePlace(void) QB_NOEXCEPT; /* does nothing */

/* Studies, groups and images. */
int32_t QBGetStudyCount(void) QB_NOEXCEPT;
char* QBGetStudyUID(int32_t index) QB_NOEXCEPT;
int32_t QBGetGroupCount(const char* studyUid) QB_NOEXCEPT;
QBGroup QBGetGroup(const char* studyUid, int32_t index) QB_NOEXCEPT;
int32_t QBGetImageCount(QBGroup group) QB_NOEXCEPT;
char* QBGetGroupImageID(QBGroup group, int32_t index) QB_NOEXCEPT;
QBGroup QBGetGroupOfImage(const char* imageId) QB_NOEXCEPT;
char* QBGetActiveImage(void) QB_NOEXCEPT;
int32_t QBCanDeleteImage(const char* pluginId, const char* imageId) QB_NOEXCEPT;
int32_t QBDeleteImage(const char* pluginId, const char* imageId) QB_NOEXCEPT;

/* Profile values: "General" (store 0, the user's profile) or "Special" (store 1, this
 * machine), under "plugins/<plug-in id>/<subsection>". */
int32_t QBGetProfileBool(const char* pluginId, int32_t store, const char* subsection,
    const char* key, int32_t defaultValue) QB_NOEXCEPT;
int32_t QBGetProfileInt(const char* pluginId, int32_t store, const char* subsection,
    const char* key, int32_t defaultValue) QB_NOEXCEPT;
char* QBGetProfileString(const char* pluginId, int32_t store, const char* subsection,
    const char* key, const char* defaultValue) QB_NOEXCEPT;
int32_t QBWriteProfileBool(const char* pluginId, int32_t store, const char* subsection,
    const char* key, int32_t value) QB_NOEXCEPT;
int32_t QBWriteProfileHex(const char* pluginId, int32_t store, const char* subsection,
    const char* key, int32_t value) QB_NOEXCEPT; /* written in decimal */
int32_t QBWriteProfileInt(const char* pluginId, int32_t store, const char* subsection,
    const char* key, int32_t value) QB_NOEXCEPT;
int32_t QBWriteProfileString(const char* pluginId, int32_t store, const char* subsection,
    const char* key, const char* value) QB_NOEXCEPT;
void QBDeleteProfileEntry(
    const char* pluginId, int32_t store, const char* subsection, const char* key) QB_NOEXCEPT;

/* DICOM attributes: the image's own objects, never copies (values are copied). */
QBDicomObject QBGetDicomDataSet(const char* imageId) QB_NOEXCEPT;
QBDicomObject QBGetDicomMetaInfo(const char* imageId) QB_NOEXCEPT;
int32_t QBGetDicomSint16(QBDicomObject item, uint16_t group, uint16_t element, uint32_t position,
    int16_t* value) QB_NOEXCEPT;
int32_t QBGetDicomSint16Index(
    QBDicomObject container, uint32_t index, uint32_t position, int16_t* value) QB_NOEXCEPT;
int32_t QBGetDicomUint16(QBDicomObject item, uint16_t group, uint16_t element, uint32_t position,
    uint16_t* value) QB_NOEXCEPT;
int32_t QBGetDicomUint16Index(
    QBDicomObject container, uint32_t index, uint32_t position, uint16_t* value) QB_NOEXCEPT;
int32_t QBGetDicomSint32(QBDicomObject item, uint16_t group, uint16_t element, uint32_t position,
    int32_t* value) QB_NOEXCEPT;
int32_t QBGetDicomSint32Index(
    QBDicomObject container, uint32_t index, uint32_t position, int32_t* value) QB_NOEXCEPT;
int32_t QBGetDicomUint32(QBDicomObject item, uint16_t group, uint16_t element, uint32_t position,
    uint32_t* value) QB_NOEXCEPT;
int32_t QBGetDicomUint32Index(
    QBDicomObject container, uint32_t index, uint32_t position, uint32_t* value) QB_NOEXCEPT;
int32_t QBGetDicomFloat32(QBDicomObject item, uint16_t group, uint16_t element, uint32_t position,
    float* value) QB_NOEXCEPT;
int32_t QBGetDicomFloat32Index(
    QBDicomObject container, uint32_t index, uint32_t position, float* value) QB_NOEXCEPT;
int32_t QBGetDicomFloat64(QBDicomObject item, uint16_t group, uint16_t element, uint32_t position,
    double* value) QB_NOEXCEPT;
int32_t QBGetDicomFloat64Index(
    QBDicomObject container, uint32_t index, uint32_t position, double* value) QB_NOEXCEPT;
char* QBGetDicomStringArray(QBDicomObject item, uint16_t group, uint16_t element) QB_NOEXCEPT;
char* QBGetDicomStringArrayIndex(QBDicomObject container, uint32_t index) QB_NOEXCEPT;
/* The value's bytes; length gets their count when not null. */
uint8_t* QBGetDicomUint8Array(
    QBDicomObject item, uint16_t group, uint16_t element, uint32_t* length) QB_NOEXCEPT;
uint8_t* QBGetDicomUint8ArrayIndex(QBDicomObject container, uint32_t index, uint32_t* length) QB_NOEXCEPT;
uint8_t* QBGetUint8Array(QBDicomObject item, uint16_t group, uint16_t element, uint32_t* length) QB_NOEXCEPT;
uint8_t* QBGetUint8ArrayIndex(QBDicomObject container, uint32_t index, uint32_t* length) QB_NOEXCEPT;
char* QBDicomToString(QBDicomObject item, uint16_t group, uint16_t element) QB_NOEXCEPT;
char* QBDicomToStringIndex(QBDicomObject container, uint32_t index) QB_NOEXCEPT;
QBDicomObject QBGetDicomSequence(QBDicomObject item, uint16_t group, uint16_t element) QB_NOEXCEPT;
QBDicomObject QBGetDicomSequenceIndex(QBDicomObject container, uint32_t index) QB_NOEXCEPT;
QBDicomObject QBGetSequence(QBDicomObject item, uint16_t group, uint16_t element) QB_NOEXCEPT;
QBDicomObject QBGetSequenceIndex(QBDicomObject container, uint32_t index) QB_NOEXCEPT;
int32_t QBGetDicomElementCount(QBDicomObject container) QB_NOEXCEPT;
int32_t QBGetDicomTagKey(
    QBDicomObject container, uint32_t index, uint16_t* group, uint16_t* element) QB_NOEXCEPT;
char* QBGetSeriesUID(const char* imageId) QB_NOEXCEPT;
char* QBImageGetStudyUID(const char* imageId) QB_NOEXCEPT;
char* QBImageSOPInstanceUID(const char* imageId) QB_NOEXCEPT;

/* Geometry, value mapping and pixel data. Image types: 0 8-bit grey, 1 16-bit grey, 2 RGB. */
int32_t QBImageGetColumns(const char* imageId) QB_NOEXCEPT;
int32_t QBImageGetRows(const char* imageId) QB_NOEXCEPT;
int32_t QBImageGetType(const char* imageId) QB_NOEXCEPT;
int32_t QBImageGetPosition(const char* imageId, double* x, double* y, double* z) QB_NOEXCEPT;
int32_t QBImageGetOrientation(const char* imageId, double* rowX, double* rowY, double* rowZ,
    double* columnX, double* columnY, double* columnZ) QB_NOEXCEPT;
int32_t QBImageGetPixelSpacing(const char* imageId, double* row, double* column) QB_NOEXCEPT;
int32_t QBImageGetQBPixelSpacing(const char* imageId, double* x, double* y) QB_NOEXCEPT;
int32_t QBImageGetRescaleIntercept(const char* imageId, double* intercept) QB_NOEXCEPT;
int32_t QBImageGetRescaleSlope(const char* imageId, double* slope) QB_NOEXCEPT;
int32_t QBImageGetQBMin(const char* imageId, int32_t* value) QB_NOEXCEPT;
int32_t QBImageGetQBMax(const char* imageId, int32_t* value) QB_NOEXCEPT;
int32_t QBImageGetInputBits(const char* imageId) QB_NOEXCEPT;
int32_t QBIsLossless(const char* imageId) QB_NOEXCEPT;
double QBGetCompressionRate(const char* imageId) QB_NOEXCEPT;
double QBGetDownloadRate(const char* imageId) QB_NOEXCEPT;
double QBGetCompletionRate(const char* imageId) QB_NOEXCEPT;
/* Every successful lock needs exactly one release. */
void* QBLockImageData(const char* imageId) QB_NOEXCEPT;
void QBReleaseImageData(const char* imageId) QB_NOEXCEPT;
/* 8-bit tables of 1 << max(bits, 8) entries (bits up to 16), freed with QBFree. */
uint8_t* QBCreateConvertQBTab8(
    int32_t width, int32_t centre, int32_t invert, const char* imageId, int32_t bits) QB_NOEXCEPT;
uint8_t* QBCreateConvertab8(
    int32_t width, int32_t centre, int32_t invert, const char* imageId, int32_t bits) QB_NOEXCEPT;
uint8_t* QBCreateConvertModTab8(
    int32_t width, int32_t centre, int32_t invert, const char* imageId, int32_t bits) QB_NOEXCEPT;

/* Drawing. Source types 0 8-bit, 1 16-bit, 2 RGB; destination types 0 8-bit through the
 * table, 1 16-bit, 2 RGB, 3 three bytes of the looked-up grey. Colours are 0x00BBGGRR. */
int32_t QBImageDraw(const void* source, int32_t sourceWidth, int32_t sourceHeight,
    int32_t sourceType, void* destination, int32_t destinationWidth, int32_t destinationHeight,
    int32_t destinationType, int32_t x, int32_t y, int32_t width, int32_t height,
    int32_t orientation, uint32_t background, int32_t greyscale, const void* table,
    int32_t interpolate) QB_NOEXCEPT;
/* The orientation letters of an image with those row and column directions (three numbers
 * each), in a box of width x height centred on (x, y) QB_NOEXCEPT; nothing while they are switched off. */
void QBDrawOrientation(
    const double* row, const double* column, QPainter* dc, int x, int y, int width, int height) QB_NOEXCEPT;

/* New DICOM files: a secondary capture copy of an open image with the plug-in's pixels. */
QBNewFile QBCreateNewDicomFile(const char* pluginId, const char* sourceImageId,
    const void* pixels, int32_t type, int32_t columns, int32_t rows, const char* sopInstanceUid) QB_NOEXCEPT;
QBNewFile QBCreateNewFile(const char* pluginId, const char* sourceImageId, const void* pixels,
    int32_t type, int32_t columns, int32_t rows) QB_NOEXCEPT;
void QBDestroyNewFile(QBNewFile file) QB_NOEXCEPT;
void QBNewFileNewSeriesUID(QBNewFile file, const char* seriesUid, uint32_t seriesNumber) QB_NOEXCEPT;
/* The new image's id, or null with the reason in error (at least 99 bytes). */
char* QBNewFileAddToViewer(QBNewFile file, char* error) QB_NOEXCEPT;
void QBNewFileSetDatasetSint8(
    QBNewFile file, uint16_t group, uint16_t element, const int8_t* values, int32_t count) QB_NOEXCEPT;
void QBNewFileSetDatasetUint8(
    QBNewFile file, uint16_t group, uint16_t element, const uint8_t* values, int32_t count) QB_NOEXCEPT;
void QBNewFileSetDatasetUint8Array(
    QBNewFile file, uint16_t group, uint16_t element, const uint8_t* values, int32_t count) QB_NOEXCEPT;
void QBNewFileInsertDatasetUint8Array(
    QBNewFile file, uint16_t group, uint16_t element, const uint8_t* values, int32_t count) QB_NOEXCEPT;
void QBNewFileSetDatasetSint16(
    QBNewFile file, uint16_t group, uint16_t element, const int16_t* values, int32_t count) QB_NOEXCEPT;
void QBNewFileSetDatasetUint16(
    QBNewFile file, uint16_t group, uint16_t element, const uint16_t* values, int32_t count) QB_NOEXCEPT;
void QBNewFileSetDatasetSint32(
    QBNewFile file, uint16_t group, uint16_t element, const int32_t* values, int32_t count) QB_NOEXCEPT;
void QBNewFileSetDatasetUint32(
    QBNewFile file, uint16_t group, uint16_t element, const uint32_t* values, int32_t count) QB_NOEXCEPT;
void QBNewFileSetDatasetFloat32(
    QBNewFile file, uint16_t group, uint16_t element, const float* values, int32_t count) QB_NOEXCEPT;
void QBNewFileSetDatasetFloat64(
    QBNewFile file, uint16_t group, uint16_t element, const double* values, int32_t count) QB_NOEXCEPT;
void QBNewFileInsertDatasetFloat64(
    QBNewFile file, uint16_t group, uint16_t element, const double* values, int32_t count) QB_NOEXCEPT;
void QBNewFileSetDatasetString(
    QBNewFile file, uint16_t group, uint16_t element, const char* text) QB_NOEXCEPT;
void QBNewFileRemoveDatasetTag(QBNewFile file, uint16_t group, uint16_t element) QB_NOEXCEPT;

/* Volumes. */
QBVolume* QBCreateVolume(int32_t count, const char* const* imageIds, int32_t flags) QB_NOEXCEPT;
int32_t QBUpdateVolume(QBVolume* volume) QB_NOEXCEPT;
void QBReleaseVolume(QBVolume* volume) QB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__has_include)
#if __has_include(<QEvent>)
#include <QEvent>
#define QB_PLUGIN_HAS_EVENT 1
#endif
#endif

#ifdef QB_PLUGIN_HAS_EVENT
/* The event that carries a message record (C++ with QtCore). */
class QBPluginEvent : public QEvent
{
public:
    explicit QBPluginEvent(QBPluginMessage* record)
        : QEvent(static_cast<QEvent::Type>(QB_PLUGIN_EVENT_TYPE))
        , m_record(record)
    {
    }
    QBPluginMessage* Record() const { return m_record; }

    /* The record of a viewer message, or null for any other event. */
    static QBPluginMessage* RecordOf(QEvent* event)
    {
        return event && event->type() == static_cast<QEvent::Type>(QB_PLUGIN_EVENT_TYPE)
            ? static_cast<QBPluginEvent*>(event)->m_record
            : nullptr;
    }

private:
    QBPluginMessage* m_record;
};
#endif

#ifdef __cplusplus
#include <cstddef>
/* The records keep their bytes whatever compiles them. */
static_assert(sizeof(QBOrientationRecord) == 20, "orientation record");
static_assert(sizeof(QBWindowLevelRecord) == 1056, "window/level record");
static_assert(offsetof(QBWindowLevelRecord, imageWindowWidth) == 1044, "window/level record");
static_assert(sizeof(QBZoomRecord) == 56, "zoom record");
static_assert(offsetof(QBZoomRecord, zoomX) == 16, "zoom record");
static_assert(sizeof(QBVolume) == 288, "volume record");
static_assert(offsetof(QBVolume, rescaleSlope) == 232, "volume record");
static_assert(offsetof(QBVolume, imageIds) == 280, "volume record");
#endif

#endif
