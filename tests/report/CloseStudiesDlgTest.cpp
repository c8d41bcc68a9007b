// The "Close studies" dialog and what the application does with its choices: which boxes a
// row shows and ticks, "Set Status" taking "Send Report" over when sending depends on it, at
// most 100 rows with a scroll bar, and studies past those rows carried out as offered after OK.
#include "report/CloseStudiesDlg.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "data/DcvStudy.h"
#include "platform/DialogService.h"
#include "report/Report.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct Studies {
    std::vector<std::unique_ptr<CDcvStudy>> list;
    explicit Studies(int count)
    {
        for (int i = 0; i < count; ++i) {
            list.push_back(std::make_unique<CDcvStudy>());
            list.back()->Attach(nullptr, "1.2.826.0.1.3680043.2.93.904." + std::to_string(i));
        }
    }
};

} // namespace

TEST(CloseStudiesDlg, ALocallySavedReportAloneShowsOneTickedBox)
{
    Studies studies(1);
    std::vector<CCloseStudyEntry> entries(1);
    entries[0].study = studies.list[0].get();
    entries[0].hasLocalFile = entries[0].canDeleteLocal = 1;
    CCloseStudiesDlg dialog(&entries);
    CStudyReportStrip* strip = dialog.GetStrip();
    ASSERT_EQ(strip->GetRowCount(), 1);
    QCheckBox* remove = strip->GetBox(kIdDeleteLocalBox);
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isChecked());
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(remove->text(), "Delete locally saved report");
    for (int id : { kIdSaveLocalBox, kIdSendBox, kIdSetStatusBox })
        EXPECT_EQ(strip->GetBox(id), nullptr) << id;
    EXPECT_EQ(entries[0].deleteLocal, 1);
    EXPECT_EQ(entries[0].row, 0);
    // One row fits: no scroll bar.
    EXPECT_TRUE(strip->GetScrollBar()->isHidden());
    // The user keeps the file after all.
    remove->click();
    EXPECT_EQ(entries[0].deleteLocal, 0);
}

TEST(CloseStudiesDlg, SetStatusTakesSendOverWhenSendingDependsOnIt)
{
    struct Case {
        int sendIndependent;
        bool sendEnabledWhileSet;
    };
    for (const Case c : { Case { 0, false }, Case { 1, true } }) {
        Studies studies(1);
        std::vector<CCloseStudyEntry> entries(1);
        CCloseStudyEntry& entry = entries[0];
        entry.study = studies.list[0].get();
        entry.send = entry.canSend = 1;
        entry.setStatus = entry.canSetStatus = 1;
        entry.proposedStatus = 80;
        entry.sendIndependent = c.sendIndependent;
        CCloseStudiesDlg dialog(&entries);
        QCheckBox* send = dialog.GetStrip()->GetBox(kIdSendBox);
        QCheckBox* status = dialog.GetStrip()->GetBox(kIdSetStatusBox);
        ASSERT_TRUE(send && status);
        EXPECT_EQ(status->text(), "Set Status to Preliminary");
        EXPECT_EQ(send->isEnabled(), c.sendEnabledWhileSet) << c.sendIndependent;

        if (c.sendIndependent) {
            // Independent: each box is the user's own.
            send->click();
            EXPECT_EQ(entry.send, 0);
            status->click();
            EXPECT_EQ(entry.setStatus, 0);
            EXPECT_EQ(entry.send, 0);
            continue;
        }
        // Cleared, sending is the user's again; set again, it is taken over and ticked.
        status->click();
        EXPECT_EQ(entry.setStatus, 0);
        EXPECT_TRUE(send->isEnabled());
        send->click();
        EXPECT_EQ(entry.send, 0);
        status->click();
        EXPECT_EQ(entry.setStatus, 1);
        EXPECT_EQ(entry.send, 1);
        EXPECT_TRUE(send->isChecked());
        EXPECT_FALSE(send->isEnabled());
    }
}

TEST(CloseStudiesDlg, TheStudyPastTheHundredRowsKeepsTheChoicesItWasOfferedWith)
{
    const std::string folder = AppReports().GetLocalDataFolder();
    ASSERT_TRUE(AppReports().CreateLocalDataFolder());
    Studies studies(101);
    std::vector<CCloseStudyEntry> entries(101);
    for (int i = 0; i < 101; ++i) {
        CDcvStudy* study = studies.list[static_cast<std::size_t>(i)].get();
        std::ofstream(AppReports().GetLocalReportPath(study)) << "status=20\n";
        ASSERT_TRUE(AppReports().HasLocalReport(study));
        entries[static_cast<std::size_t>(i)].study = study;
        entries[static_cast<std::size_t>(i)].hasLocalFile = 1;
        entries[static_cast<std::size_t>(i)].canDeleteLocal = 1;
    }
    // The last one, as the application offers it, would have its status raised and be sent.
    CCloseStudyEntry& last = entries[100];
    last.hasLocalFile = last.canDeleteLocal = 0;
    last.setStatus = last.canSetStatus = 1;
    last.send = last.canSend = 1;
    last.proposedStatus = 80;
    {
        CCloseStudiesDlg dialog(&entries);
        EXPECT_EQ(dialog.GetStrip()->GetRowCount(), 100);
        EXPECT_FALSE(dialog.GetStrip()->GetScrollBar()->isHidden());
        EXPECT_EQ(dialog.GetStrip()->GetBox(kIdDeleteLocalBox + 100), nullptr);
    }
    EXPECT_EQ(entries[99].row, 99);
    EXPECT_EQ(entries[100].row, -1);

    // No server takes the report here: its changes are left for the user to save.
    CScriptedDialogs dialogs;
    dialogs.AnswerBox(IDNO);
    EXPECT_TRUE(AppStudyDoc().ApplyCloseChoices(entries));
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(AppReports().HasLocalReport(studies.list[static_cast<std::size_t>(i)].get()))
            << i;
    // Not shown, it is still carried out: its status is raised and its unsent change is asked
    // about rather than lost with the study.
    CReport* report = studies.list[100]->GetReport();
    EXPECT_EQ(report->GetStatusCode(), 80);
    EXPECT_NE(report->GetUnsentChanged() & kChangedState, 0);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "The report of this study has been changed\nSave it locally?");
    EXPECT_TRUE(AppReports().HasLocalReport(studies.list[100].get()));
    AppReports().DeleteLocalReport(studies.list[100].get());
}

// A row names its study as the patient's name reads, accents and all.
TEST(CloseStudiesDlg, ARowNamesItsStudyInTheNamesCharacters)
{
    Studies studies(1);
    studies.list[0]->AddPatientName("M\xFCller^J\xF6rg");
    std::vector<CCloseStudyEntry> entries(1);
    entries[0].study = studies.list[0].get();
    entries[0].hasLocalFile = entries[0].canDeleteLocal = 1;
    CCloseStudiesDlg dialog(&entries);
    bool found = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        found = found || label->text().startsWith(QString::fromUtf16(u"M\u00fcller^J\u00f6rg - "));
    EXPECT_TRUE(found);
}
