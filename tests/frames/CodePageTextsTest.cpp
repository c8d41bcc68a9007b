// Names in the system's code page reach the screen as their characters, and typed names come
// back in the code page: a card's title, a study header and a new layout's name.
#include "data/DcvStudy.h"
#include "frames/CardFrame.h"
#include "frames/LayoutManager.h"
#include "frames/StudyHeader.h"
#include "support/PaintedTexts.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// "Müller^Jörg" in Windows-1252, and as it reads.
constexpr const char* kNameBytes = "M\xFCller^J\xF6rg";
const QString kName = QString::fromUtf16(u"M\u00fcller^J\u00f6rg");

} // namespace

TEST(CodePageTexts, ACardTitleShowsTheNamesCharacters)
{
    CCardFrame frame;
    std::string title = "Report - ";
    title += kNameBytes;
    frame.SetTitle(title);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Report - ") + kName);
}

TEST(CodePageTexts, AStudyHeaderDrawsThePatientsName)
{
    CDcvStudy study;
    study.Attach(nullptr, "1.2.826.0.1.3680043.2.93.905.1");
    study.AddPatientName(kNameBytes);
    CStudyHeader header(&study, nullptr, nullptr);
    header.resize(400, 60);
    const QStringList drawn = CPaintedTexts::Of(header);
    bool found = false;
    for (const QString& text : drawn)
        found = found || text.contains(kName);
    EXPECT_TRUE(found) << drawn.join(QLatin1Char('|')).toStdString();
}

TEST(CodePageTexts, ANewLayoutsTypedNameIsKeptInTheCodePage)
{
    CNewLayoutDlg dialog;
    dialog.GetEdit()->setText(QString::fromUtf16(u"  Sch\u00e4del \u00b5  "));
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.GetName(), "Sch\xE4" "del \xB5");
}
