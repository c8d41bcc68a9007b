// The program's dialogs as shown: a label's access key is marked only with the control it leads
// to (without one the "&" shows as it is), and every button, check box and radio button is wide
// enough for its text, so that no letter is cut off.
#include "annotations/AnnotationTextDialog.h"
#include "annotations/RulerAnnotation.h"
#include "app/CustomizeSettings.h"
#include "app/NewNameDlg.h"
#include "data/DcvStudy.h"
#include "frames/LayoutDialogs.h"
#include "frames/LayoutManager.h"
#include "frames/WindowLevelDialog.h"
#include "plugins/LoadPluginsDlg.h"
#include "report/CloseStudiesDlg.h"
#include "report/FindReplaceDlg.h"
#include "report/ProposedStatesDlg.h"
#include "report/ReportTemplatesDlg.h"
#include "report/SpellDialog.h"
#include "server/LoginDlg.h"
#include "server/ProxyAuthDlg.h"
#include "server/ServerErrorDlg.h"
#include "server/ServerWarningDlg.h"
#include "server/StudyLockDlg.h"
#include "settings/PropCustomize.h"
#include "settings/PropPage.h"
#include "viewer/NavigateDialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTabWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// What a reader would see wrong in the widgets of the window: literal access-key marks and
// texts cut off.
std::vector<std::string> TextMarkFaults(QWidget& window)
{
    // Both passes append to one list, so a single call reports each fault it finds in the window,
    // and an empty list means none was found.
    std::vector<std::string> faults;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        // Visibility is judged relative to the window, so a child hidden on purpose is skipped. In
        // rich text an "&" begins an entity such as "&amp;", so labels set to that format are left
        // out.
        if (!label->isVisibleTo(&window) || label->textFormat() == Qt::RichText)
            continue;
        const QString text = label->text();
        // QLabel turns "&" into an underlined access key only while a buddy is set: "&Name:"
        // without one is drawn with its "&" and is reported here.
        if (text.contains(QLatin1Char('&')) && !label->buddy())
            faults.push_back("label \"" + text.toStdString() + "\" shows its \"&\"");
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty())
            continue;
        // The size hint is the width the style wants for the text with its margins, so a fixed or
        // squeezed width below it counts as cut off. A "Cancel" button 60 wide with a hint of 72
        // gives: button "Cancel" is 60 wide for 72.
        if (button->width() < button->sizeHint().width())
            faults.push_back("button \"" + button->text().toStdString() + "\" is "
                + std::to_string(button->width()) + " wide for "
                + std::to_string(button->sizeHint().width()));
    }
    return faults;
}

// Widths are final only once the layout and resize events posted by showing a window have run, and
// handling those can post more. Several rounds let them follow on, while the fixed count keeps a
// window that goes on posting from holding up the test.
void Settle()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

} // namespace

TEST(DialogTextMarks, EveryDialogShowsItsLabelsAndButtonsWhole)
{
    CDcvStudy study;
    study.Attach(nullptr, "1.2.826.0.1.3680043.2.93.904.1");
    // The dialog gets the address of this vector, and the entry holds the address of the study, so
    // both are declared ahead of the loop and outlive the dialog.
    std::vector<CCloseStudyEntry> entries(1);
    entries[0].study = &study;
    entries[0].hasLocalFile = entries[0].canDeleteLocal = entries[0].canSaveLocal = 1;
    entries[0].canSend = entries[0].canSetStatus = 1;
    entries[0].proposedStatus = 50;

    struct Case {
        const char* name;
        // A factory rather than a finished dialog: each one is built when its turn comes and is
        // gone before the next is made.
        std::function<QDialog*()> make;
    };
    const Case cases[] = {
        { "Find", [] { return new CFindReplaceDlg(TRUE, "a", "", FR_DOWN, nullptr, nullptr); } },
        { "Replace",
            [] { return new CFindReplaceDlg(FALSE, "a", "b", FR_DOWN, nullptr, nullptr); } },
        { "Close studies", [&] { return new CCloseStudiesDlg(&entries); } },
        { "Proposed states", [] { return new CProposedStatesDlg(); } },
        { "Report templates", [] { return new CReportTemplatesDlg(); } },
        { "Spelling", [] { return new CSpellDialog("wrod", { "word", "wood" }, true); } },
        { "New name", [] { return new CNewNameDlg("Save layout", "Name:"); } },
        { "Window/level", [] { return new CWindowLevelDlg(400, 40); } },
        { "Light settings", [] { return new CLightSettingsDlg(); } },
        { "Grid layout", [] { return new CGridLayoutDlg(); } },
        { "New layout", [] { return new CNewLayoutDlg(); } },
        { "Navigate", [] { return new CNavigateDlg(); } },
        { "Sign on",
            [] { return new CLoginDlg("server.example", "Please sign on", 443, "user", TRUE); } },
        { "Proxy", [] { return new CProxyAuthDlg("user"); } },
        { "Server error", [] { return new CServerErrorDlg(); } },
        { "Server warning", [] { return new CServerWarningDlg(); } },
        { "Study lock", [] { return new CStudyLockDlg("Lock", "one", "two", "three"); } },
        { "Annotation text", [] { return new CAnnotationTextDialog(nullptr, "text"); } },
        { "Calibration value", [] { return new CCalibrationValueDialog(nullptr, "10.0 mm"); } },
        { "Load plug-ins", [] { return new CLoadPluginsDlg(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes ownership of the raw pointer from the factory, so the dialog is destroyed at the
        // end of each round.
        std::unique_ptr<QDialog> dialog(c.make());
        // show() returns at once, where exec() would wait for a user to close the dialog.
        dialog->show();
        Settle();
        // Comparing with an empty list makes a failure print the fault texts themselves, and
        // EXPECT lets the remaining dialogs still be checked.
        EXPECT_EQ(TextMarkFaults(*dialog), std::vector<std::string> {});
        dialog->hide();
    }
}

TEST(DialogTextMarks, EveryCustomizePageShowsItsLabelsAndButtonsWhole)
{
    // The sheet is given the address of this record, so the record is declared first and destroyed
    // last.
    CCustomizeSettings record;
    CPropCustomize sheet("Customize", &record, 0, CCustomizeSettings::kAllGroups);
    sheet.show();
    Settle();
    auto* tabs = sheet.findChild<QTabWidget*>();
    // The loop below dereferences the tab widget, so the test must stop here if there is none.
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        // A tab widget keeps its other pages hidden, so each page is made current and its events
        // are run before its widths are measured.
        tabs->setCurrentIndex(i);
        Settle();
        // The page itself is passed as the window, so faults are looked for among its own children
        // and listed under its tab's title.
        EXPECT_EQ(TextMarkFaults(*tabs->currentWidget()), std::vector<std::string> {});
    }
    sheet.hide();
}
