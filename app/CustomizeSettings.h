// The record in which the viewer's settings travel between the application and the Customize
// sheet: eleven groups, one per page bit. The per-modality tables are the record's own copies,
// so a sheet that is cancelled leaves the application's tables as they were; the apply commits
// the copies of the groups it applies.
#pragma once

#include "app/ModalitySettings.h"
#include "app/SpineLabelSettings.h"
#include "platform/WinTypes.h"

#include <string>

class CCustomizeSettings
{
public:
    enum Group : UINT {
        kSettings = 0x001,
        kView = 0x002,
        kLayout = 0x004,
        kImages = 0x008,
        kDicomFields = 0x010,
        kHashMarks = 0x020,
        kPrefetch = 0x040,
        kCache = 0x080,
        kColors = 0x100,
        kAdvanced = 0x200,
        kSpine = 0x400,
        kAllGroups = 0x7FF,
    };
    // The eleven bars of a main frame, in the order of the View group's masks.
    enum Bar {
        kTemplates,
        kLight,
        kAnnotation,
        kGridLayouts,
        kLink,
        kCine,
        kTileLayouts,
        kToolbox,
        kStandard,
        kOrientation,
        kStatus,
        kBarCount
    };
    // The five cards with an on-top flag.
    enum Card { kStudyCard, kInfoCard, kReportCard, kPrintCard, kCacheCard, kCardCount };
    static constexpr int kColorCount = 22;

    virtual ~CCustomizeSettings() = default;

    // View (0x002). Bit n of a monitor mask is the n-th monitor entry.
    int masterPosition = 0;
    int masterEntry = 0;
    DWORD disabledMonitors = 0;
    DWORD greyscaleMonitors = 0;
    DWORD colorMonitors = 0;
    DWORD barMasks[kBarCount] = {};
    BOOL reportDocked = FALSE;
    BOOL reportAudioBar = TRUE;
    BOOL reportAnnotationBar = TRUE;
    BOOL layoutTemplatesBar = TRUE;
    BOOL layoutGridLayoutsBar = TRUE;
    BOOL layoutTileLayoutsBar = TRUE;
    int splitColumns = 1;
    int splitRows = 1;
    BOOL fixedThumbStrip = FALSE;
    BOOL cardOnTop[kCardCount] = {};

    // Settings (0x001).
    BOOL standbyMode = FALSE;
    BOOL useProxy = TRUE;
    BOOL toolTips = TRUE;
    BOOL antMarker = TRUE;
    BOOL showAnnLabels = TRUE;
    BOOL showTickMarks = FALSE;
    BOOL centerZoom = TRUE;
    BOOL negLevel = FALSE;
    BOOL cemaxKludge = TRUE;
    BOOL speechMikeSupport = TRUE;
    BOOL speechMikeClick = TRUE;
    BOOL speechMikeTick = TRUE;
    BOOL speechMikeKeepActive = TRUE;
    BOOL footPedalPlayHoldDown = FALSE;
    BOOL middleButtonStep = TRUE;
    BOOL slowScroll = FALSE;
    BOOL enableRecordWarning = TRUE;

    // Layout (0x004): the grid kind last applied, shown but not applied back.
    int gridKind = 0;

    // The per-modality tables of the Layout, Images, Hash marks, Prefetch and Advanced groups.
    CModalitySettings tables;

    // Hash marks (0x020).
    int hashmarkDist = 0;
    int localizerAngle = 10;
    BOOL magicX1 = TRUE;
    BOOL magicX2 = TRUE;
    int magicXLimit1 = 10;
    int magicXLimit2 = 100;

    // Prefetch (0x040), never applied.
    BOOL prefetch = FALSE;
    BOOL prefetchInStandbyOnly = FALSE;
    int prefetchCycleMinutes = 0;
    std::string prefetchScheme;
    std::string prefetchHost;
    WORD prefetchPort = 0;

    // Cache (0x080), never applied.
    std::string cacheFolder;
    DWORD cacheSizeMB = 0;
    BOOL purgeCache = FALSE;
    DWORD purgeDays = 30;

    // Colors (0x100) in the order of the colour keys.
    DWORD colors[kColorCount] = {};

    // Advanced (0x200); the download compression table is tables.dicomCompress.
    DWORD packetSize = 0;

    // Spine (0x400).
    CSpineLabelSettings spine;
};
