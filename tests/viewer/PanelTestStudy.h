// An open study of CT series for image panel tests: the document is the open one, the
// images have identifiers "s<series>i<instance>".
#pragma once

#include "../data/DcvTestRecords.h"

#include "data/DicomDoc.h"
#include "tests/support/TestDocument.h"

#include <string>
#include <vector>

namespace paneltest
{

class CPanelTestStudy
{
public:
    // One series per entry with that many images, their frames kept in the pixel mode given
    // (1: 8 bits of the 12 stored).
    CPanelTestStudy(
        const std::string& key, const std::vector<int>& seriesSizes, int fullPixelMode = 0)
    {
        dcvtest::EnsureLocks();
        m_study.Attach(&m_document, key);
        m_document.AddStudy(&m_study);
        SetTestDocument(&m_document);
        for (size_t s = 0; s < seriesSizes.size(); ++s)
            for (int i = 1; i <= seriesSizes[s]; ++i) {
                const std::string series = std::to_string(s + 1);
                CImageRecord r = dcvtest::Slice("1.2.3." + series, series, i, -i * 5.0);
                CDcvGroup* group = m_study.FindOrAddGroup(&r);
                const std::string id = "s" + series + "i" + std::to_string(i);
                if (group)
                    group->AddImage(id.c_str(), i, 1, fullPixelMode, 0, &r, FALSE);
            }
    }
    ~CPanelTestStudy()
    {
        SetTestDocument(nullptr);
        m_document.RemoveStudy(&m_study);
    }
    CPanelTestStudy(const CPanelTestStudy&) = delete;
    CPanelTestStudy& operator=(const CPanelTestStudy&) = delete;

    CDcvStudy& Study() { return m_study; }
    std::vector<CDcvImage*> Images(int seriesIndex) const
    {
        CDcvGroup* group = m_study.GetGroup(seriesIndex);
        return group ? group->GetImages() : std::vector<CDcvImage*> {};
    }

private:
    CDicomDoc m_document;
    CDcvStudy m_study;
};

} // namespace paneltest
