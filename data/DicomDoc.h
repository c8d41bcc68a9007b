// The study document: the least of it that the study model needs until the document is
// built. It holds the open studies in the order they were created.
#pragma once

#include <algorithm>
#include <vector>

class CDcvStudy;

class CDicomDoc
{
public:
    void AddStudy(CDcvStudy* study) { m_studies.push_back(study); }
    void RemoveStudy(CDcvStudy* study)
    {
        m_studies.erase(std::remove(m_studies.begin(), m_studies.end(), study), m_studies.end());
    }
    const std::vector<CDcvStudy*>& GetStudies() const { return m_studies; }
    int GetStudyCount() const { return static_cast<int>(m_studies.size()); }

private:
    std::vector<CDcvStudy*> m_studies;
};
