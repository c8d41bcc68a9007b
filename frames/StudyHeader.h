// The study header window shown above a panel.
// Least interface until the study panels are built: it adds itself to its study's header views
// and removes itself when destroyed.
#pragma once

class CDcvStudy;

class CStudyHeader
{
public:
    CStudyHeader(CDcvStudy* study, const void* panel);
    ~CStudyHeader();
    CStudyHeader(const CStudyHeader&) = delete;
    CStudyHeader& operator=(const CStudyHeader&) = delete;

    CDcvStudy* GetStudy() const { return m_pStudy; }
    const void* GetPanel() const { return m_pPanel; }

private:
    CDcvStudy* m_pStudy;
    const void* m_pPanel;
};
