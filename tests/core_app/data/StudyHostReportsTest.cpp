// The report documents the study model finds reach the application's report store through the
// host the application installs, by study, until the store is emptied; one that cannot be read
// stays with the loader's host and leaves only an empty record.
#include "app/AppPlugins.h"
#include "data/StudyHost.h"
#include "report/DicomReportStore.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

TEST(CAppStudyHostReports, DocumentsReachTheApplicationsReportStoreByStudy)
{
    auto previous
        = std::exchange(AppPlugins().m_pReportStore, std::make_unique<CDicomReportStore>());
    DcmDataset unreadable; // no identity at all
    DcmDataset dictation;
    dictation.putAndInsertString(DCM_StudyInstanceUID, "1.2.3.5");
    dictation.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.5.9");
    EXPECT_NO_THROW(StudyHost().StoreSrDocument("1.2.3.4", &unreadable));
    EXPECT_NO_THROW(StudyHost().StoreDictationDocument("1.2.3.5", &dictation));
    const CDicomStudyReports* first = AppPlugins().GetReportStore()->Find("1.2.3.4");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetInterpretations().empty());
    EXPECT_TRUE(first->GetExternals().empty());
    const CDicomStudyReports* second = AppPlugins().GetReportStore()->Find("1.2.3.5");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetDictation(), nullptr);
    EXPECT_EQ(AppPlugins().GetReportStore()->Find("1.2.3.6"), nullptr);

    StudyHost().ClearReportStore();
    EXPECT_EQ(AppPlugins().GetReportStore()->Find("1.2.3.4"), nullptr);
    EXPECT_EQ(AppPlugins().GetReportStore()->Find("1.2.3.5"), nullptr);
    AppPlugins().m_pReportStore = std::move(previous);
}
