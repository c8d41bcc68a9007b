// Receivers of applied settings that belong to the controller's parts (thumbnails, cards, colours,
// used monitors, templates lists) and to dictation.
#include "app/CustomizeSettings.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "frames/InfoPanel.h"
#include "frames/MonitorCard.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "report/ReportPanel.h"
#include "report/audio/SpeechMike.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"

#include <algorithm>

// Takes the card's number as used in the settings, where the overload called below wants the
// number GetCardOfSetting translates it to. An index out of range is ignored. The member is set
// first, so it already holds the new state when the card is moved.
void CQBApp::SetCardOnTop(int card, BOOL onTop)
{
    if (card < 0 || card >= CCustomizeSettings::kCardCount)
        return;
    m_cardOnTop[card] = onTop ? TRUE : FALSE;
    SetCardOnTop(GetCardOfSetting(card), onTop, FALSE);
}

void CQBApp::ShowThumbStrip(BOOL fixed)
{
    m_thumbStripFixed = fixed ? TRUE : FALSE;
    ApplyThumbStrip();
}

// Only stores the colour; whoever calls this has to see to any repainting.
void CQBApp::SetMarkerColor(DWORD colour)
{
    m_colors[kMarkLineCol] = colour;
}

// Does nothing if the colour is already in force. Otherwise it also decides anew whether the frame
// follows the system: picking exactly the workspace colour switches that back on, any other colour
// switches it off.
void CQBApp::SetFrameBackground(DWORD colour)
{
    if (colour == m_colors[kFrameBgrCol])
        return;
    m_colors[kFrameBgrCol] = colour;
    m_frameBgrDefault = colour == m_workspaceColor;
    if (m_pMasterFrame && m_pMasterFrame->GetClient())
        m_pMasterFrame->GetClient()->SetBackground(colour);
    for (const auto& info : m_monitorInfos) {
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        // The master frame has been painted above and may also appear among the monitors, so it is
        // skipped here.
        if (!frame || frame == m_pMasterFrame || !frame->GetClient())
            continue;
        frame->GetClient()->SetBackground(colour);
    }
}

void CQBApp::OnSystemColorChange(DWORD systemColour)
{
    // Must be stored before SetFrameBackground, which compares the new colour with it. The other
    // way round, the frame would be marked as having a colour of its own and would stop following
    // the system.
    m_workspaceColor = systemColour;
    if (m_frameBgrDefault)
        SetFrameBackground(systemColour);
}

// Compares each colour with m_colors, stores what differs and gathers flags for the views
// concerned, so that one RefreshViews at the end serves all changes. If only a group colour and
// the report text change, the flags are 0x01 and 0x04, and the call gets 0x05.
void CQBApp::ApplyColors(DWORD panelBackground, DWORD splitLine, DWORD imageSelection,
    DWORD multiSelection, DWORD imageView, const DWORD groupColours[4], DWORD infoOverlay,
    DWORD infoBackground, DWORD infoText, DWORD reportBackground, DWORD reportText)
{
    UINT flags = 0;
    auto take = [&](int index, DWORD colour, UINT flag) {
        if (m_colors[index] == colour)
            return false;
        m_colors[index] = colour;
        flags |= flag;
        return true;
    };
    // Remembered now, because SetPanelBackground below would make the two equal.
    const bool background = panelBackground != m_colors[kPanelBgrCol];
    if (background || splitLine != m_colors[kSplitLineCol]
        || imageSelection != m_colors[kImageSelCol] || multiSelection != m_colors[kMultiSelCol]) {
        // The two selection colours are not stored here although the pages receive them: take must
        // still find them different further down, or their flag would be lost.
        m_colors[kSplitLineCol] = splitLine;
        for (CGridPageSet* set : { m_pDisplayPageSet,
                 m_pDisplayPageSet ? m_pDisplayPageSet->GetMirrorSet() : nullptr }) {
            if (!set)
                continue;
            for (int i = 0; i < set->GetPageCount(); ++i)
                if (CGridPage* page = set->GetPage(i))
                    page->SetSplitLines(splitLine, imageSelection, multiSelection, panelBackground);
        }
        if (m_pMonitorPanel)
            m_pMonitorPanel->InvalidateMonitor();
        if (background) {
            // Stored first, so that the refreshed cards paint in it.
            SetPanelBackground(panelBackground);
            for (CCardPanel* card : { static_cast<CCardPanel*>(m_pMonitorPanel),
                     static_cast<CCardPanel*>(m_pStudyPanels[0]),
                     static_cast<CCardPanel*>(m_pStudyPanels[1]) })
                if (card)
                    card->RefreshCard();
            // A plain assignment loses nothing, as no flag has been collected before this point.
            flags = 0x11;
        }
    }
    take(kImageSelCol, imageSelection, 0x01);
    take(kMultiSelCol, multiSelection, 0x01);
    take(kImageViewCol, imageView, 0x01);
    bool groups = false;
    // The four group colours must have consecutive indices. The |= calls take for every one of
    // them; with || the first change would keep the rest from being stored.
    for (int i = 0; i < 4; ++i)
        groups |= take(kGroup0Col + i, groupColours[i], 0x01);
    if (groups)
        ApplyGroupColors();
    take(kInfoOvlyCol, infoOverlay, 0x10);
    // take stands first in the condition so that the colour is stored even when there is no panel
    // to refresh.
    if (take(kInfoBackCol, infoBackground, 0x02) && m_pInfoPanel)
        m_pInfoPanel->RefreshCard();
    take(kInfoTextCol, infoText, 0x02);
    if (take(kReportBackCol, reportBackground, 0x04)) {
        for (CCardPanel* card : { static_cast<CCardPanel*>(m_pReportPanel),
                 static_cast<CCardPanel*>(m_pTranscribePanel),
                 static_cast<CCardPanel*>(m_pDictatePanel) })
            if (card)
                card->RefreshCard();
    }
    take(kReportTextCol, reportText, 0x04);
    if (flags)
        RefreshViews(flags);
}

// Brightens a colour until its strongest channel is 255 and scales the other two by the same
// factor, which keeps the hue. 0x204080 has red 128, green 64 and blue 32; the result is 255, 127
// and 63, or 0x3F7FFF.
DWORD ContrastTextColor(DWORD colour)
{
    // Black has no strongest channel to divide by, so it gets a medium grey.
    if (colour == 0)
        return 0x808080;
    DWORD red = colour & 0xFF;
    DWORD green = (colour >> 8) & 0xFF;
    DWORD blue = (colour >> 16) & 0xFF;
    // On a tie the earlier channel is taken, and the equal one reaches 255 as well: 0x00E0E0
    // becomes 0x00FFFF.
    if (red >= green && red >= blue) {
        green = green * 255 / red;
        blue = blue * 255 / red;
        red = 255;
    } else if (green > red && green >= blue) {
        red = red * 255 / green;
        blue = blue * 255 / green;
        green = 255;
    } else {
        red = red * 255 / blue;
        green = green * 255 / blue;
        blue = 255;
    }
    return red | (green << 8) | (blue << 16);
}

// Writes one letter per entry: M for the master, D for a disabled or empty entry, S for the rest.
// An empty entry needs its letter too, or those after it would move up: master, empty and ordinary
// give "MDS". The master test comes first, so a master marked as disabled is still M.
void CQBApp::BuildUsedMonitorsText()
{
    m_usedMonitors.clear();
    // By entry position, as the start-up reads the letters back.
    for (const auto& entry : m_monitorEntries)
        m_usedMonitors += !entry ? 'D' : entry->m_master ? 'M' : entry->m_disabled ? 'D' : 'S';
}

// Brings the device into line with m_speechMikeSupport and may be called repeatedly: an existing
// microphone is kept, and while there is none each call tries again to create it.
void CQBApp::SwitchSpeechMike()
{
    if (m_speechMikeSupport) {
        // Without the configured device there is no microphone.
        if (!m_pSpeechMike)
            m_pSpeechMike = CreateSpeechMike(GetMachineString("Special", "SpeechMikeDevice", ""));
        return;
    }
    CloseSpeechMike();
}
