// The Customize exchange: a settings record filled from the application, the sheet that edits
// it, and the apply that hands every value of the record's groups to whoever uses it.
#include "annotations/SpineLabelDialog.h"
#include "app/CustomizeSettings.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/ZoomModeCodes.h"
#include "collab/CollabManager.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/CardFrame.h"
#include "frames/DictateFrame.h"
#include "frames/ReportFrame.h"
#include "frames/CardWindows.h"
#include "frames/LayoutManager.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "report/ReportPanel.h"
#include "server/ServerClient.h"
#include "settings/PropCustomize.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace
{

using Bars = CCustomizeSettings;

// The frame's bar of each of the record's bar masks; the status bar has its own switch.
const int kFrameBars[CCustomizeSettings::kStatus] = { CQBMainFrm::kTemplatesBar,
    CQBMainFrm::kLightBar, CQBMainFrm::kAnnotationBar, CQBMainFrm::kGridLayoutsBar,
    CQBMainFrm::kLinkBar, CQBMainFrm::kCineBar, CQBMainFrm::kTileLayoutsBar,
    CQBMainFrm::kToolboxBar, CQBMainFrm::kStandardBar, CQBMainFrm::kOrientationBar };

// The status bar has to be split off before the lookup: kFrameBars has exactly kStatus entries, so
// using kStatus as an index would read past its end.
BOOL IsFrameBarShown(const CQBMainFrm* frame, int bar)
{
    return bar == CCustomizeSettings::kStatus ? frame->IsStatusBarShown()
                                              : frame->IsBarShown(kFrameBars[bar]);
}

// Counterpart of IsFrameBarShown with the same split, so a bar number read into the record reaches
// the same bar again when the record is applied.
void ShowFrameBar(CQBMainFrm* frame, int bar, BOOL show)
{
    if (bar == CCustomizeSettings::kStatus)
        frame->ShowStatusBar(show);
    else
        frame->ShowBar(kFrameBars[bar], show);
}

// The frames of the report card and the transcription card that exist.
std::vector<CReportFrame*> ReportFrames(CReportPanel* report, CTranscribePanel* transcribe)
{
    // The report card comes first and the transcription card second. FillCustomizeRecord reads
    // only the first frame, so this order decides whose bar states reach the record.
    std::vector<CReportFrame*> frames;
    // A missing card gives a null frame, and dynamic_cast turns null, like a frame of another
    // class, into null, so neither gets into the list.
    for (CReportPanel* card : { report, static_cast<CReportPanel*>(transcribe) })
        if (auto* frame = dynamic_cast<CReportFrame*>(card ? card->GetFrame() : nullptr))
            frames.push_back(frame);
    return frames;
}

// The port is left out only where it is the scheme's default: http with 80 and https with 443 give
// the bare host, while http with 443 keeps ":443".
std::string ServerAddress(const std::string& scheme, const std::string& host, WORD port)
{
    if ((scheme == "http" && port == 80) || (scheme == "https" && port == 443))
        return scheme + "://" + host;
    return scheme + "://" + host + ":" + std::to_string(port);
}

} // namespace

// ---- The exchange ----

void CQBApp::RunCustomizeSheet(UINT mask)
{
    // Cleared before the sheet opens, so the question at the end concerns only what changed during
    // this run.
    m_studySettingsChanged = FALSE;
    auto record = std::make_unique<CCustomizeSettings>();
    FillCustomizeRecord(
        *record, mask & ~(CCustomizeSettings::kPrefetch | CCustomizeSettings::kCache));
    auto sheet = std::make_unique<CPropCustomize>(
        "Customize " + GetProductName(), record.get(), m_currentModality, mask);
    // The entry and its effective value are taken before the sheet runs, because the layout step
    // of ApplySettings overwrites the multiMon table and later has to compare against the old
    // state.
    const int slot = m_currentModality;
    const int multiMonEntry = m_modalityTables.multiMon[slot];
    const BOOL multiMon = CModalitySettings::Effective(m_modalityTables.multiMon, slot);
    if (CCollabManager* collab = GetCollabManager())
        collab->NotifyCustomizeOpening();
    // Control of the collaboration is asked for only after OK. If either test fails, the record is
    // dropped without being applied and no applied notice goes out.
    if (DoModalDialog(sheet.get()) == IDOK && CheckCollaborationControl()) {
        ApplySettings(*record, mask, multiMonEntry, multiMon);
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifyCustomizeApplied();
    }
    // The sheet was given a bare pointer to the record, so it must go first. Both are gone before
    // the message box opens and a new server get can start.
    sheet.reset();
    record.reset();
    // This is tested whichever way the sheet was closed, not only after OK.
    if (m_studySettingsChanged
        && MessageBox("The setting of the loaded study has been changed\nDo you want to refresh?",
               "Warning", MB_YESNO | MB_ICONQUESTION)
            == IDYES)
        StartServerGet(0);
}

// Fills just the groups named in the mask; fields of the other groups keep what the record already
// held. ApplySettings takes over whole groups, so a group applied without being filled or edited
// would write those leftover values into the application.
void CQBApp::FillCustomizeRecord(CCustomizeSettings& r, UINT mask)
{
    if (mask & CCustomizeSettings::kView) {
        r.masterPosition = 0;
        r.masterEntry = 0;
        r.disabledMonitors = 0;
        for (int bar = 0; bar < CCustomizeSettings::kBarCount; ++bar)
            r.barMasks[bar] = 0;
        // Each monitor entry owns one bit of a 32-bit mask, so entries from 32 on are not
        // represented; shifting by 32 or more would be undefined.
        for (std::size_t n = 0; n < m_monitorEntries.size() && n < 32; ++n) {
            const CMonitorEntry* entry = m_monitorEntries[n].get();
            const DWORD bit = 1u << n;
            const CQBMainFrm* frame = entry->m_pInfo ? entry->m_pInfo->m_pFrame : nullptr;
            // The master is never reported as disabled, even if its flag is set. Its two numbers
            // differ in kind: masterEntry is the place in m_monitorEntries, masterPosition the
            // index of its monitor info, or 0 without one.
            if (entry->m_master) {
                r.masterEntry = static_cast<int>(n);
                r.masterPosition = entry->m_pInfo ? entry->m_pInfo->GetIndex() : 0;
            } else if (entry->m_disabled) {
                r.disabledMonitors |= bit;
            }
            // barMasks has one mask per bar and one bit per monitor entry: if entry 2 shows a bar,
            // 4 is added to that bar's mask.
            for (int bar = 0; bar < CCustomizeSettings::kBarCount; ++bar) {
                // A monitor without a frame shows every bar but these three when it gets one.
                const BOOL shown = frame
                    ? IsFrameBarShown(frame, bar)
                    : bar != Bars::kGridLayouts && bar != Bars::kLink && bar != Bars::kCine;
                if (shown)
                    r.barMasks[bar] |= bit;
            }
        }
        r.greyscaleMonitors = m_forcedGreyscaleMonitors;
        r.colorMonitors = m_forcedColorMonitors;
        r.reportDocked = IsReportDocked();
        if (const std::vector<CReportFrame*> frames
            = ReportFrames(m_pReportPanel, m_pTranscribePanel);
            !frames.empty()) {
            // One pair of values stands for both cards. ApplyViewGroup later writes it to every
            // frame that ReportFrames returns, so differing bar states become equal there.
            r.reportAudioBar = frames.front()->m_audioBarShown;
            r.reportAnnotationBar = frames.front()->m_annotationBarShown;
        }
        // Without a layout window these three fields stay as they were, and ApplyViewGroup skips
        // them under the same condition.
        if (const CLMFrame* frame = m_pCardWindows ? m_pCardWindows->m_pFrame : nullptr) {
            r.layoutTemplatesBar = frame->IsBarShown(CLMFrame::kTemplates);
            r.layoutGridLayoutsBar = frame->IsBarShown(CLMFrame::kGridLayouts);
            r.layoutTileLayoutsBar = frame->IsBarShown(CLMFrame::kTileLayouts);
        }
        r.splitColumns = m_splitColumns;
        r.splitRows = m_splitRows;
        r.fixedThumbStrip = m_thumbStripFixed;
        for (int card = 0; card < CCustomizeSettings::kCardCount; ++card)
            r.cardOnTop[card] = m_cardOnTop[card];
    }
    if (mask & CCustomizeSettings::kSettings) {
        r.standbyMode = m_standbyModeSetting;
        r.useProxy = m_useProxy;
        r.toolTips = m_toolTips;
        r.antMarker = m_antMarker;
        r.showAnnLabels = m_showAnnLabels;
        r.showTickMarks = m_showTickMarks;
        r.centerZoom = m_centerZoom;
        r.negLevel = m_negLevel;
        r.cemaxKludge = m_cemaxKludge;
        r.speechMikeSupport = m_speechMikeSupport;
        r.speechMikeClick = m_speechMikeClick;
        r.speechMikeTick = m_speechMikeTick;
        r.speechMikeKeepActive = m_speechMikeKeepActive;
        r.footPedalPlayHoldDown = m_footPedalPlayHoldDown;
        r.middleButtonStep = m_middleButtonStep;
        r.slowScroll = m_slowScroll;
        r.enableRecordWarning = m_enableRecordWarning;
    }
    // Every group with tables gets the record's own copy of all of them.
    if (mask
        & (CCustomizeSettings::kLayout | CCustomizeSettings::kImages
            | CCustomizeSettings::kHashMarks | CCustomizeSettings::kPrefetch
            | CCustomizeSettings::kAdvanced))
        r.tables = m_modalityTables;
    if (mask & CCustomizeSettings::kLayout)
        r.gridKind = m_gridKind;
    if (mask & CCustomizeSettings::kHashMarks) {
        r.hashmarkDist = m_hashmarkDist;
        r.localizerAngle = m_localizerAngle;
        r.magicX1 = m_magicX1;
        r.magicX2 = m_magicX2;
        r.magicXLimit1 = m_magicXLimit1;
        r.magicXLimit2 = m_magicXLimit2;
    }
    if (mask & CCustomizeSettings::kPrefetch) {
        r.prefetch = m_prefetchEnabled;
        r.prefetchInStandbyOnly = m_prefetchInStandbyOnly;
        r.prefetchCycleMinutes = m_prefetchCycleMinutes;
        CServerClient& client = ServerClient();
        // The lock lasts to the end of this block, so scheme, host and port are read together and
        // cannot come from two different server settings.
        std::lock_guard lock(client.Mutex());
        r.prefetchScheme = client.secondScheme;
        r.prefetchHost = client.secondHost;
        r.prefetchPort = client.secondPort;
    }
    if (mask & CCustomizeSettings::kCache) {
        r.cacheFolder = m_cacheFolder;
        r.cacheSizeMB = GetCacheSizeMB();
        r.purgeCache = m_purgeCache;
        r.purgeDays = m_purgeDays;
    }
    if (mask & CCustomizeSettings::kColors)
        for (int i = 0; i < kColorCount; ++i)
            r.colors[i] = m_colors[i];
    if (mask & CCustomizeSettings::kAdvanced)
        r.packetSize = m_fixedPacketSize;
    if (mask & CCustomizeSettings::kSpine) {
        r.spine = m_spine;
    }
}

// ---- The apply ----

void CQBApp::ApplySettings(
    CCustomizeSettings& r, UINT mask, int multiMonEntryBefore, BOOL multiMonBefore)
{
    // The trace collects the names of the steps in the order they run. Some groups have several
    // steps, since a later one depends on work in between: kLayout runs as "layout" and again as
    // "multimon", kView as "view" and again as "split".
    m_applyTrace.clear();
    CModalitySettings& t = m_modalityTables;
    const CModalitySettings& from = r.tables;
    // ValidRow supplies a row that can index the tables directly, as splitLength and autoSplit do
    // below.
    const int slot = CModalitySettings::ValidRow(m_currentModality);
    // Reads the application's tables, not the record's, so a table must be copied from the record
    // before its effective value is asked for.
    auto effective = [&](const CModalitySettings::Table& table) {
        return CModalitySettings::Effective(table, slot);
    };

    // The pages edit the application's state tables themselves: they are in place before the
    // layout group takes the current modes from them.
    if (mask & CCustomizeSettings::kHashMarks) {
        t.allLocalizerLines = from.allLocalizerLines;
        t.allHashMarks = from.allHashMarks;
    }
    if (mask & CCustomizeSettings::kLayout) {
        m_applyTrace.push_back("layout");
        // The tables are copied one by one because r.tables is a copy of the whole set. Assigning
        // it at once would also overwrite tables whose group is not in the mask.
        t.gridMode = from.gridMode;
        t.customGridX = from.customGridX;
        t.customGridY = from.customGridY;
        t.splitLength = from.splitLength;
        t.thumbSize = from.thumbSize;
        t.figureSize = from.figureSize;
        t.multiMon = from.multiMon;
        t.autoFindLocalizers = from.autoFindLocalizers;
        t.autoSplitGroups = from.autoSplitGroups;
        t.autoSortGroups = from.autoSortGroups;
        t.templateName = from.templateName;
        // From here on the current modes are derived from the tables just stored, so these lines
        // cannot move above the copies.
        m_autoFindLocalizers = effective(t.autoFindLocalizers);
        m_allLocalizerLines = effective(t.allLocalizerLines);
        m_allHashMarks = effective(t.allHashMarks);
        m_autoSplitGroups = effective(t.autoSplitGroups);
        m_autoSortGroups = effective(t.autoSortGroups);
        // The split length is taken straight from the current row, without Effective, and is
        // mirrored into autoSplit for that row alone.
        m_splitLength = t.splitLength[slot];
        t.autoSplit[slot] = m_splitLength;
        SetThumbnailSize(effective(t.thumbSize));
    }
    if (mask & CCustomizeSettings::kImages) {
        m_applyTrace.push_back("images");
        t.levelRangeAuto = from.levelRangeAuto;
        t.levelRangeMin = from.levelRangeMin;
        t.levelRangeMax = from.levelRangeMax;
        t.compression = from.compression;
        t.imgQuality = from.imgQuality;
        t.overrideWL = from.overrideWL;
        t.wlFilter = from.wlFilter;
        t.stretch = from.stretch;
        t.zoomFit = from.zoomFit;
        // The tables in force follow at once only when no study is open. With an open study they
        // keep the compression and quality they had.
        if (!m_pStudyDoc)
            CopyTransferTables();
        // The table holds stored codes while m_zoomMode holds modes, so the value is converted
        // here and converted back when SetZoomMode writes it to the table.
        SetZoomMode(StoredCodeToZoomMode(effective(t.zoomFit)));
        SetStretchMode(effective(t.stretch));
        ApplyImageRangeSettings(r);
    }
    if (mask & CCustomizeSettings::kView) {
        m_applyTrace.push_back("view");
        ApplyViewGroup(r);
    }
    if (mask & CCustomizeSettings::kSettings) {
        m_applyTrace.push_back("cards");
        for (int card = 0; card < CCustomizeSettings::kCardCount; ++card)
            SetCardOnTop(card, r.cardOnTop[card]);
        ShowThumbStrip(r.fixedThumbStrip);
    }
    if (mask & CCustomizeSettings::kColors) {
        m_applyTrace.push_back("colors");
        const DWORD* c = r.colors;
        // Colours that have a function of their own go through it; the three assigned directly to
        // m_colors are simply stored. InvalidateAllTiles at the end covers the redraw for all of
        // them.
        SetMarkerColor(c[kMarkLineCol]);
        m_colors[kCalibPenCol] = c[kCalibPenCol];
        m_colors[kAnnotPenCol] = c[kAnnotPenCol];
        m_colors[kAnnotSelCol] = c[kAnnotSelCol];
        SetOrientPenColour(c[kOrientPenCol]);
        SetHashMarkColours(c[kHashLineCol], c[kHashShadCol]);
        SetFrameBackground(c[kFrameBgrCol]);
        // The group colours are passed as the address of the first one. ApplyGroupColors also
        // counts on from kGroup0Col, so the four must stay next to each other in the array.
        ApplyColors(c[kPanelBgrCol], c[kSplitLineCol], c[kImageSelCol], c[kMultiSelCol],
            c[kImageViewCol], &c[kGroup0Col], c[kInfoOvlyCol], c[kInfoBackCol], c[kInfoTextCol],
            c[kReportBackCol], c[kReportTextCol]);
    }
    if (mask & CCustomizeSettings::kSettings) {
        m_applyTrace.push_back("standby");
        if (SetStandbyModeSetting(r.standbyMode) && r.prefetchHost.empty()) {
            const std::string text = ServerAddress(r.prefetchScheme, r.prefetchHost, r.prefetchPort)
                + " server not found";
            MessageBox(text.c_str(), "Empty server name", MB_ICONSTOP);
        }
    }
    if (mask & CCustomizeSettings::kAdvanced) {
        m_applyTrace.push_back("advanced");
        t.dicomCompress = from.dicomCompress;
        // The tiles are notified only if the packet size really differs; a change of dicomCompress
        // alone sends nothing.
        if (r.packetSize != m_fixedPacketSize) {
            m_fixedPacketSize = r.packetSize;
            NotifyAllTiles(6);
        }
    }
    if (mask & CCustomizeSettings::kSpine) {
        m_applyTrace.push_back("spine");
        // If the dialog does not exist yet, this call creates it with the old m_spine, and the
        // record's values replace those at once. m_spine itself follows in the "spinestore" step.
        if (CSpineLabelDialog* dialog = GetSpineLabelDialog())
            dialog->ApplySettings(r.spine.labelType, r.spine.vertebrae, r.spine.interspace,
                r.spine.l6, r.spine.reverse, r.spine.lines, r.spine.regions, r.spine.sizes);
    }
    if (mask & CCustomizeSettings::kHashMarks) {
        m_applyTrace.push_back("hashmarks");
        // Use the setters here rather than assigning the members: they redraw the affected images,
        // and the one for the angle also renews the cosine derived from it.
        SetHashmarkDist(r.hashmarkDist);
        SetLocalizerAngle(r.localizerAngle);
        m_magicX1 = r.magicX1;
        m_magicX2 = r.magicX2;
        m_magicXLimit1 = r.magicXLimit1;
        m_magicXLimit2 = r.magicXLimit2;
    }
    if (mask & CCustomizeSettings::kView) {
        m_applyTrace.push_back("split");
        // The split comes after the view step, which has by then opened, moved and closed frames.
        // That step built the monitors text with the old split, so it is built again here.
        SetMonitorSplit(r.splitColumns, r.splitRows);
        BuildUsedMonitorsText();
    }
    if (mask & CCustomizeSettings::kSettings) {
        m_applyTrace.push_back("switches");
        m_antMarker = r.antMarker;
        m_showAnnLabels = r.showAnnLabels;
        m_showTickMarks = r.showTickMarks;
        m_centerZoom = r.centerZoom;
        SetNegLevel(r.negLevel);
        SetCemaxKludge(r.cemaxKludge);
        SetSpeechMikeSettings(
            r.speechMikeSupport, r.speechMikeClick, r.speechMikeTick, r.speechMikeKeepActive);
        SetFootPedalPlayHoldDown(r.footPedalPlayHoldDown);
        SetMiddleButtonStep(r.middleButtonStep);
        SetSlowScroll(r.slowScroll);
        SetEnableRecordWarning(r.enableRecordWarning);
        SetToolTips(r.toolTips);
        m_useProxy = r.useProxy;
    }
    if (mask & CCustomizeSettings::kLayout) {
        m_applyTrace.push_back("multimon");
        // Both sides of the comparison are reduced to TRUE or FALSE, so two different nonzero
        // values do not count as a change.
        const BOOL multiMon = effective(t.multiMon) ? TRUE : FALSE;
        // The conditional operator binds more loosely than ||, so either of the two modes makes
        // this TRUE.
        const BOOL hidden = m_dictationMode || m_transcriptionMode ? TRUE : FALSE;
        // Three things lead to a new monitor setup: another effective value, another stored entry
        // even if the effective value stays the same, or a hidden state that no longer fits the
        // dictation and transcription modes. Otherwise the frames are left alone.
        if (multiMon != (multiMonBefore ? TRUE : FALSE) || t.multiMon[slot] != multiMonEntryBefore
            || m_useAllHidden != hidden) {
            m_useAllHidden = hidden;
            SetUseAllMonitors(multiMon, hidden);
        }
    }
    if (mask & CCustomizeSettings::kSpine) {
        m_applyTrace.push_back("spinestore");
        m_spine = r.spine;
    }
    m_applyTrace.push_back("invalidate");
    // Runs for any mask, even if no value differs, and so picks up the members that were assigned
    // without a redraw of their own.
    InvalidateAllTiles();
    m_settingsChanged = TRUE;
}

// Works in three passes whose order matters: first enable monitors and open their frames, then
// move the master, then disable monitors and close frames. Closing last means that a monitor
// losing the master role can be disabled in the same apply, because the last pass reads m_master
// only after the move.
void CQBApp::ApplyViewGroup(CCustomizeSettings& r)
{
    // The masks are kept as well as the flags set below, since SetMonitorBoardGreyscale derives an
    // entry's flags from them again.
    m_forcedGreyscaleMonitors = r.greyscaleMonitors;
    m_forcedColorMonitors = r.colorMonitors;
    // Entry 0 counts as the master if no entry is marked.
    int masterEntry = 0;
    for (std::size_t n = 0; n < m_monitorEntries.size() && n < 32; ++n) {
        CMonitorEntry* entry = m_monitorEntries[n].get();
        const DWORD bit = 1u << n;
        if (entry->m_master)
            masterEntry = static_cast<int>(n);
        entry->m_userGreyscale = (r.greyscaleMonitors & bit) != 0;
        entry->m_forcedColor = (r.colorMonitors & bit) != 0;
        CMonitorInfo* info = entry->m_pInfo;
        // The palette is requested only after both colour flags of the entry are set, the same
        // order as in SetMonitorBoardGreyscale.
        if (info)
            info->EnsurePalette();
        if (info && info->m_pFrame)
            for (int bar = 0; bar < CCustomizeSettings::kBarCount; ++bar)
                ShowFrameBar(info->m_pFrame, bar, (r.barMasks[bar] & bit) != 0);
        // This pass only enables. A set bit is left for the last pass, when it is settled which
        // entry is the master.
        if (!(r.disabledMonitors & bit)) {
            entry->m_disabled = FALSE;
            // A further frame is opened only in multi-monitor mode and only where the monitor has
            // none.
            if (info && !info->m_pFrame && m_multiMonitor)
                OpenMonitorFrameAt(info->GetIndex(), FALSE, TRUE);
        }
    }
    // The record names entries, whereas MoveMasterFrame takes monitor indexes, hence the way
    // through m_pInfo. If either entry has no monitor info, the master stays where it is.
    if (r.masterEntry != masterEntry) {
        CMonitorEntry* from = GetMonitorEntry(masterEntry);
        CMonitorEntry* to = GetMonitorEntry(r.masterEntry);
        if (from && to && from->m_pInfo && to->m_pInfo)
            MoveMasterFrame(from->m_pInfo->GetIndex(), to->m_pInfo->GetIndex());
    }
    for (std::size_t n = 0; n < m_monitorEntries.size() && n < 32; ++n) {
        CMonitorEntry* entry = m_monitorEntries[n].get();
        // The master's entry is skipped even if its bit is set, so the master frame cannot lose
        // its monitor here.
        const bool disabled = (r.disabledMonitors & (1u << n)) != 0 && !entry->m_master;
        if (disabled)
            entry->m_disabled = TRUE;
        CMonitorInfo* info = entry->m_pInfo;
        // With multi-monitor mode off, the frames of enabled monitors close too, and only the
        // master frame remains.
        if (info && info->m_pFrame && info->m_pFrame != m_pMasterFrame
            && (disabled || !m_multiMonitor))
            CloseMonitorFrame(info, TRUE);
    }
    // The frame that was active may just have been closed; the master frame is exempt from closing
    // and can take over.
    SetActiveFrame(m_pMasterFrame);
    BuildUsedMonitorsText();
    if (m_pReportPanel) {
        // Only a change moves the report: undocking shows the card.
        if (r.reportDocked && !IsReportDocked())
            DockReport(FALSE);
        else if (!r.reportDocked && IsReportDocked())
            UndockReport(FALSE);
        for (CReportFrame* frame : ReportFrames(m_pReportPanel, m_pTranscribePanel)) {
            frame->ShowAudioBar(r.reportAudioBar);
            frame->ShowAnnotationBar(r.reportAnnotationBar);
        }
    }
    if (CLMFrame* frame = m_pCardWindows ? m_pCardWindows->m_pFrame : nullptr) {
        frame->ShowBar(CLMFrame::kTemplates, r.layoutTemplatesBar);
        frame->ShowBar(CLMFrame::kGridLayouts, r.layoutGridLayoutsBar);
        frame->ShowBar(CLMFrame::kTileLayouts, r.layoutTileLayoutsBar);
    }
}

// ---- Single settings ----

void CQBApp::ApplyGroupColors()
{
    if (!m_pStudyDoc)
        return;
    // The turn runs on across studies and wraps after four colours. A group that keeps the turn
    // shares its colour with the next one: for groups A, B, C and D, where B keeps it, the colours
    // are 0, 1, 1 and 2. Excluded and removed groups use up no turn.
    int turn = 0;
    for (CDcvStudy* study : m_pStudyDoc->GetStudies()) {
        if (!study)
            continue;
        for (CDcvGroup* group : study->GetGroups()) {
            if (group->IsExcludedFromColors() || group->IsRemoved())
                continue;
            const DWORD colour = m_colors[kGroup0Col + turn];
            group->SetColors(colour, ContrastTextColor(colour));
            if (!group->KeepsColorTurn())
                turn = (turn + 1) % 4;
        }
    }
}

// An unchanged mode returns before the write-back, so the modality table is touched only by a real
// change.
void CQBApp::SetZoomMode(int mode)
{
    if (mode == m_zoomMode)
        return;
    m_zoomMode = mode;
    WriteBackModalityValue(m_modalityTables.zoomFit, ZoomModeToStoredCode(mode));
}

void CQBApp::SetStretchMode(int value)
{
    if (value == m_stretchMode)
        return;
    m_stretchMode = value;
    WriteBackModalityValue(m_modalityTables.stretch, value);
}

void CQBApp::ApplyImageRangeSettings(CCustomizeSettings&)
{
    // The tables were committed from the record before: each image takes its modality's row.
    for (CDcvImage* image : GetOpenImages())
        image->ApplyModalityWindow(m_negLevel, nullptr);
    // Comes after the loop, so the active window and level are refreshed once the images have
    // taken their new values.
    RefreshActiveWindowLevel();
}

void CQBApp::SetHashmarkDist(int spacing)
{
    if (spacing == m_hashmarkDist)
        return;
    m_hashmarkDist = spacing;
    // Only images that show hash marks depend on the spacing, so the others are not redrawn.
    for (CDcvImage* image : GetOpenImages())
        if (image->ShowsHashMarks())
            image->InvalidateImageTiles();
}

void CQBApp::SetLocalizerAngle(int degrees)
{
    if (degrees == m_localizerAngle)
        return;
    m_localizerAngle = degrees;
    // The cosine is derived from the angle and must be renewed before the images are invalidated,
    // or a repaint could use the old one.
    UpdateLocalizerCosine();
    for (CDcvImage* image : GetOpenImages())
        if (image->ShowsHashMarks() || image->ShowsLocalizerLines())
            image->InvalidateImageTiles();
}

void CQBApp::UpdateLocalizerCosine()
{
    // std::cos expects radians: 60 degrees gives about 0.5.
    m_localizerCosine = std::cos(m_localizerAngle * std::numbers::pi / 180.0);
}

BOOL CQBApp::IsModalityOpen(int index) const
{
    if (!m_pStudyDoc)
        return FALSE;
    // A study counts by its first modality alone; further modalities in the same study are not
    // looked at.
    for (CDcvStudy* study : m_pStudyDoc->GetStudies())
        if (study && ModalityIndex(study->GetFirstModality().c_str()) == index)
            return TRUE;
    return FALSE;
}

BOOL CQBApp::GetTransferCompression(BOOL prefetch)
{
    const CModalitySettings& t = m_modalityTables;
    const BOOL fallback = prefetch ? m_prefetchCompressionFallback : m_imageCompressionFallback;
    // A prefetch uses the image setting for rows marked in useImageSettings and its own table for
    // the rest. Without the profile store the image setting yields -2, which is neither 0, 1 nor
    // -1 and so ends at the fallback.
    auto entryOf = [&](int row) {
        if (!prefetch || t.useImageSettings[row])
            return IsProfileStoreInUse() ? t.dicomCompress[row] : -2;
        return t.prefetchDicomCompress[row];
    };
    const int slot = CModalitySettings::ValidRow(m_currentModality);
    int entry = entryOf(slot);
    // An entry of -1 defers to row 0, which is looked up afresh with its own useImageSettings
    // mark. If the current row holds -1 and row 0 holds 1, the result is 1; if row 0 holds -1 too,
    // the fallback applies.
    if (entry == -1)
        entry = entryOf(0);
    if (entry == 1 || entry == 0)
        return entry;
    return fallback;
}

void CQBApp::CopyTransferTables()
{
    // Takes over all rows, not just the current modality's, so the tables in force match the
    // stored ones completely.
    for (int row = 0; row < CModalitySettings::kRows; ++row) {
        m_compressionInForce[row] = m_modalityTables.compression[row];
        m_imgQualityInForce[row] = m_modalityTables.imgQuality[row];
    }
}

DWORD CQBApp::GetCacheSizeMB() const
{
    // The shift divides by 1048576 and drops the remainder, so a size that is not a whole number
    // of megabytes reads lower than it is.
    return static_cast<DWORD>(m_cacheSizeBytes >> 20);
}

CSpineLabelModel* CQBApp::GetSpineLabelModel()
{
    CDcvStudy* study = GetCurrentStudy();
    return study ? study->GetSpineLabelModel() : nullptr;
}

CSpineLabelDialog* CQBApp::GetSpineLabelDialog()
{
    // Created on first use and filled from m_spine, then kept. The application owns it; callers
    // get a bare pointer and must not delete it.
    if (!m_pSpineLabelDialog) {
        m_pSpineLabelDialog = std::make_unique<CSpineLabelDialog>(nullptr);
        m_pSpineLabelDialog->ApplySettings(m_spine.labelType, m_spine.vertebrae, m_spine.interspace,
            m_spine.l6, m_spine.reverse, m_spine.lines, m_spine.regions, m_spine.sizes);
    }
    return m_pSpineLabelDialog.get();
}

// ---- Monitor colour flags ----

void CQBApp::SetMonitorBoardGreyscale(BOOL onBoard, int monitor)
{
    CMonitorInfo* info = GetMonitorInfo(monitor);
    if (!info || !info->m_pEntry)
        return;
    CMonitorEntry* entry = info->m_pEntry;
    const int position = info->GetEntryIndex();
    // A position outside 0 to 31 has no bit in the masks. The zero then makes both flags below
    // FALSE instead of shifting out of range.
    const DWORD bit = position >= 0 && position < 32 ? 1u << position : 0;
    // Once set, the board flag stays: a later call with FALSE does not clear it.
    entry->m_boardGreyscale = entry->m_boardGreyscale || onBoard;
    entry->m_userGreyscale = (m_forcedGreyscaleMonitors & bit) != 0;
    entry->m_forcedColor = (m_forcedColorMonitors & bit) != 0;
    info->EnsurePalette();
}

BOOL CQBApp::IsGreyscaleMonitor(int index) const
{
    const CMonitorInfo* info = GetMonitorInfo(index);
    if (!info || !info->m_pEntry)
        return FALSE;
    const CMonitorEntry* entry = info->m_pEntry;
    // Forced colour wins over both greyscale sources, so a monitor set in both masks counts as
    // colour.
    return (entry->m_boardGreyscale || entry->m_userGreyscale) && !entry->m_forcedColor;
}

const std::vector<DWORD>* CQBApp::GetMonitorPalette(int index) const
{
    CMonitorInfo* info = GetMonitorInfo(index);
    return info ? &info->EnsurePalette() : nullptr;
}
