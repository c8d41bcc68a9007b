#include "frames/StudyHeader.h"

#include "data/DcvStudy.h"

CStudyHeader::CStudyHeader(CDcvStudy* study, const void* panel)
    : m_pStudy(study)
    , m_pPanel(panel)
{
    if (m_pStudy)
        m_pStudy->AddHeaderView(this);
}

CStudyHeader::~CStudyHeader()
{
    if (m_pStudy)
        m_pStudy->RemoveHeaderView(this);
}
