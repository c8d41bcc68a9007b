#include "frames/CardWindows.h"

#include "app/QBApp.h"
#include "frames/CardFrame.h"
#include "frames/StudyPanel.h"

#include <QVBoxLayout>

namespace
{
constexpr UINT kLayoutManagerResource = 135;
}

CCardWindows::~CCardWindows()
{
    Destroy();
}

BOOL CCardWindows::Create(BOOL keepOnTop)
{
    auto* frame = new CLMFrame;
    if (!frame->LoadFrame(kLayoutManagerResource)) {
        delete frame;
        return FALSE;
    }
    frame->SetKeepOnTop(keepOnTop, FALSE);
    m_pFrame = frame;
    m_pContainer = new CCardContainer(frame->GetClientView());
    auto* layout = new QVBoxLayout(frame->GetClientView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pContainer);
    auto* panels = new QVBoxLayout(m_pContainer);
    panels->setContentsMargins(0, 0, 0, 0);
    // The study panel is made while no worker takes a job: it reads the open studies.
    g_app.HoldSchedulers(0);
    m_pStudyPanel = new CStudyPanel;
    g_app.HoldSchedulers(1);
    m_pMonitorPanel = new CMonitorPanel;
    panels->addWidget(m_pStudyPanel);
    panels->addWidget(m_pMonitorPanel);
    m_pStudyPanel->AttachFrame(frame);
    m_pMonitorPanel->AttachFrame(frame);
    return TRUE;
}

void CCardWindows::Destroy()
{
    // The panels are children of the frame.
    delete m_pFrame;
    m_pFrame = nullptr;
    m_pContainer = nullptr;
    m_pStudyPanel = nullptr;
    m_pMonitorPanel = nullptr;
}

CQBPanel* CCardWindows::HitTest(POINT) const
{
    // Least interface until the monitor card is built: it has no miniature pages.
    return nullptr;
}
