// Small routines of the application that other subsystems call: the colours of the spatial-link
// mark and of collaboration peers, the small-icon rectangle, the viewer-made image list and
// the saved-studies commands.
#include "app/QBApp.h"
#include "app/SystemRoutines.h"
#include "app/ViewCommands.h"

#include "frames/CmdUI.h"
#include "server/SavedStudies.h"
#include "viewer/MagnifierWindow.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>

namespace
{

constexpr UINT kBookmarkCommand = 3681;
constexpr UINT kRestoreCommand = 3682;
constexpr UINT kMagicGlassCommand = 1025;

SIZE SmallIconSize()
{
    // This size stands when there is no application object or style to ask.
    int side = 16;
    if (qApp && QApplication::style())
        side = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    return SIZE { side, side };
}

} // namespace

// Centres the icon on the point, moved by one pixel. With a 16-pixel icon the point (100, 50)
// gives the corner (93, 43). Either output may be null.
void GetSmallIconRect(int x, int y, POINT* topLeft, SIZE* size)
{
    const SIZE icon = SmallIconSize();
    if (topLeft)
        *topLeft = POINT { x - icon.cx / 2 + 1, y - icon.cy / 2 + 1 };
    if (size)
        *size = icon;
}

void GetSmallIconRectAt(int x, int y, POINT* topLeft, SIZE* size)
{
    if (topLeft)
        *topLeft = POINT { x, y };
    if (size)
        *size = SmallIconSize();
}

// The limits are exclusive, and the second overrides the first. With both switched on at 5 and 10,
// a distance of 5 keeps the normal colour, 7 gives the far colour and 12 gives 0.
DWORD CQBApp::PickRangeColor(double distance) const
{
    DWORD colour = m_magicXColor;
    if (m_magicX1 && static_cast<double>(m_magicXLimit1) < distance)
        colour = m_magicXFarColor;
    if (m_magicX2 && static_cast<double>(m_magicXLimit2) < distance)
        return 0;
    return colour;
}

DWORD CQBApp::GetPeerColor(int index) const
{
    // Out-of-range numbers share the end colours: -1 takes entry 0 and 9 takes entry 7.
    return m_peerColors[std::clamp(index, 0, 7)];
}

DWORD CQBApp::GetPeerTextColor(int index) const
{
    return m_peerTextColors[std::clamp(index, 0, 7)];
}

void CQBApp::RemoveInsertedImage(CDcvImage* image)
{
    for (ListPosition position = GetFirstInsertedImagePosition(); position != 0;) {
        // GetNextInsertedImage moves the position on, so the place of the image just read is kept
        // for the erase.
        const ListPosition at = position;
        if (GetNextInsertedImage(position) == image) {
            m_viewerImages.erase(m_viewerImages.begin() + static_cast<std::ptrdiff_t>(at - 1));
            break;
        }
    }
    if (m_viewerImages.empty())
        m_viewerImages.shrink_to_fit();
}

CQBApp::ListPosition CQBApp::GetFirstInsertedImagePosition() const
{
    return m_viewerImages.empty() ? 0 : 1;
}

// Positions count from 1, because 0 marks the end of the list. With three images the position runs
// 1, 2, 3 and then 0; one beyond the list gives null and is reset to 0.
CDcvImage* CQBApp::GetNextInsertedImage(ListPosition& position) const
{
    if (position == 0 || position > m_viewerImages.size()) {
        position = 0;
        return nullptr;
    }
    CDcvImage* image = m_viewerImages[position - 1];
    position = position < m_viewerImages.size() ? position + 1 : 0;
    return image;
}

// With "ui" set the call just updates the command's state; without it the command is carried out.
// TRUE means that the command was recognised, even if a mode or the collaboration check kept it
// from acting.
BOOL OnMagicGlassCommand(UINT id, CCmdUI* ui)
{
    if (id != kMagicGlassCommand)
        return FALSE;
    CMagnifierWindow* magnifier = g_app.m_pMagnifier.get();
    if (ui) {
        ui->Enable(magnifier != nullptr);
        ui->SetCheck(magnifier && magnifier->IsShown() ? 1 : 0);
    } else if (!g_app.m_dictationMode && !g_app.m_transcriptionMode
        && g_app.CheckCollaborationControl() && magnifier) {
        if (magnifier->IsShown())
            magnifier->Hide();
        else
            magnifier->Show();
    }
    return TRUE;
}

BOOL CQBApp::OnSavedStudiesCommand(UINT id, CCmdUI* ui)
{
    if (id != kBookmarkCommand && id != kRestoreCommand)
        return FALSE;
    CSavedStudies* store = m_pSavedStudies;
    if (ui) {
        if (id == kBookmarkCommand)
            ui->Enable(store && m_pStudyDoc && m_pActiveImage);
        else
            ui->Enable(store && store->HasSavedStudies());
        return TRUE;
    }
    // The command still counts as handled when there is no store or a dictation or transcription
    // mode blocks it.
    if (!store || m_dictationMode || m_transcriptionMode)
        return TRUE;
    if (id == kBookmarkCommand)
        store->Bookmark();
    else
        store->RestoreFirst();
    return TRUE;
}
