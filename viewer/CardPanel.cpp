#include "viewer/CardPanel.h"

#include "frames/CardFrame.h"

CCardPanel::CCardPanel(int cardKind, char letter)
    : m_cardKind(cardKind)
    , m_letter(letter)
{
}

void CCardPanel::AttachFrame(CCardFrame* frame)
{
    m_pFrame = frame;
    if (frame)
        frame->SetPanel(this);
}

CInfoPanel::CInfoPanel()
    : CCardPanel(kCardInfo, 'I')
{
}
CCachePanel::CCachePanel()
    : CCardPanel(kCardCache, 'C')
{
}
CExplorerPanel::CExplorerPanel()
    : CCardPanel(kCardExplorer, 'E')
{
}
CArchivePanel::CArchivePanel()
    : CCardPanel(kCardArchive, 'A')
{
}
CMonitorPanel::CMonitorPanel()
    : CCardPanel(kCardMonitors, 'M')
{
}
