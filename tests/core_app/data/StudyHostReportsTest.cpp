// The report documents the study model finds reach the application's report store through the
// host the application installs, by study, until the store is emptied.
#include "app/QBApp.h"
#include "data/StudyHost.h"
#include "report/DicomReportStore.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

TEST(CAppStudyHostReports, DocumentsReachTheApplicationsReportStoreByStudy)
{
    auto previous = std::exchange(g_app.m_pReportStore, std::make_unique<CDicomReportStore>());
    DcmDataset sr;
    DcmDataset dictation;
    StudyHost().StoreSrDocument("1.2.3.4", &sr);
    StudyHost().StoreSrDocument("1.2.3.4", &sr);
    StudyHost().StoreDictationDocument("1.2.3.4", &dictation);
    StudyHost().StoreDictationDocument("1.2.3.5", &dictation);
    const CDicomReportStore::CStudyReports* first = g_app.GetReportStore()->Find("1.2.3.4");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->srDocuments, 2);
    EXPECT_EQ(first->dictationDocuments, 1);
    const CDicomReportStore::CStudyReports* second = g_app.GetReportStore()->Find("1.2.3.5");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->srDocuments, 0);
    EXPECT_EQ(second->dictationDocuments, 1);
    EXPECT_EQ(g_app.GetReportStore()->Find("1.2.3.6"), nullptr);

    StudyHost().ClearReportStore();
    EXPECT_EQ(g_app.GetReportStore()->Find("1.2.3.4"), nullptr);
    EXPECT_EQ(g_app.GetReportStore()->Find("1.2.3.5"), nullptr);
    g_app.m_pReportStore = std::move(previous);
}
