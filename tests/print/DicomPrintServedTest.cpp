// DICOM printing as a user meets it: a study from the stand-in server, whose printer
// configuration names a print server (dcmprscp) this test runs on loopback; images dropped on
// the print card go to that printer page by page.
#include "DicomPrintServer.h"
#include "PrintCardFixture.h"

#include "app/AppLife.h"
#include "app/AppPlugins.h"
#include "app/QBWnd.h"
#include "base/ResourceStrings.h"
#include "base/StateText.h"
#include "data/DicomIdentity.h"
#include "print/DicomPrintFolders.h"
#include "print/DicomPrintItem.h"
#include "print/DicomPrintRenderer.h"
#include "print/DicomPrintSettings.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <cstdlib>
#include <filesystem>

using namespace printtest;

namespace
{

std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    const char* cursor = text.c_str();
    std::string token;
    while (*cursor && ParseStringToken(cursor, token))
        tokens.push_back(token);
    return tokens;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    return names;
}

class CDicomPrintServedTest : public CPrintCardTest
{
protected:
    void SetUp() override
    {
        m_printFolder
            = Folders::JoinPath(Folders::TempFolder(), "printscp-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_printFolder);
        std::filesystem::create_directories(m_printFolder);
        ASSERT_TRUE(m_printer.Start(m_printFolder));
        m_serverOptions = { "--print-port", std::to_string(m_printer.Port()) };
        CDicomPrintFolders folders;
        CDicomPrintFolders::EmptyFolder(folders.GetLogFolder());
        ASSERT_NO_FATAL_FAILURE(CPrintCardTest::SetUp());
        // The configuration arrives after the sign-on; the card lists its printers.
        ASSERT_TRUE(PumpUntil(
            [this] {
                return AppPlugins().m_pPrintConfig && m_dialog->GetPrinterList()->count() > 0;
            },
            30));
    }
    // The standby window receives the server's answers, the printer configuration among them.
    void BeforeOpening() override
    {
        CPrintCardTest::BeforeOpening();
        m_standby = std::make_unique<CQBWnd>();
        AppLife().m_pStandbyWnd.reset(m_standby.get());
    }
    void TearDown() override
    {
        CPrintCardTest::TearDown();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        m_printer.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_printFolder, ignored);
    }

    // The printer chosen in the list as a user picks it.
    void ChoosePrinter(const char* name)
    {
        QComboBox* printers = m_dialog->GetPrinterList();
        const int index = printers->findText(name);
        ASSERT_GE(index, 0) << name;
        printers->setCurrentIndex(index);
        emit printers->activated(index);
        Settle();
    }

    // Images 1 to 3 of the first series by a "Prompt" drop, the DICOM road, the printer and
    // the layout chosen.
    void PrepareThreeImages(const char* layout)
    {
        CScriptedDialogs dialogs;
        ASSERT_TRUE(DropFirstImagesByPrompt(dialogs, 3));
        ASSERT_EQ(m_print->m_imagePanels.size(), 3u);
        Click(CPrintControlDlg::kDicomId);
        ASSERT_NO_FATAL_FAILURE(ChoosePrinter("STANDIN"));
        QComboBox* layouts = m_dialog->GetLayoutList();
        const int index = layouts->findText(layout);
        ASSERT_GE(index, 0) << layout;
        layouts->setCurrentIndex(index);
    }

    // The card's page rendered for the stand-in's printer at the layout and kept in the print
    // database instead of spooled; 1 when the renderer succeeded.
    int RenderStored(CDicomPrintFolders& folders, const char* columns, const char* rows)
    {
        CDicomPrintItemList items;
        m_print->MakePrintItems(items);
        EXPECT_EQ(items.GetCount(), 3);
        std::string arguments;
        for (const std::string& token : { std::string("--nospool"), std::string("--config"),
                 AppPlugins().m_pPrintConfig->GetFileName(), std::string("--printer"),
                 std::string("STANDIN"), std::string("--layout"), std::string(columns),
                 std::string(rows) })
            AppendStringToken(arguments, token);
        return RenderDicomPrintPage(arguments, items, folders);
    }

    std::vector<std::string> BoxTexts(const CScriptedDialogs& dialogs) const
    {
        std::vector<std::string> texts;
        for (const CMessageBoxRequest& box : dialogs.Boxes())
            texts.push_back(box.text);
        return texts;
    }

    std::string m_printFolder;
    CDicomPrintServer m_printer;
    std::unique_ptr<CQBWnd> m_standby;
};

TEST_F(CDicomPrintServedTest, TheServersPrintersAreListedWithTheirSettings)
{
    QComboBox* printers = m_dialog->GetPrinterList();
    ASSERT_EQ(printers->count(), 2);
    EXPECT_EQ(printers->itemText(0).toStdString(), "LOCAL");
    EXPECT_EQ(printers->itemText(1).toStdString(), "STANDIN");
    ASSERT_NO_FATAL_FAILURE(ChoosePrinter("STANDIN"));
    CDicomPrintSettings* settings = m_print->GetDicomSettings();
    EXPECT_EQ(settings->GetTitle(), "Settings for printer STANDIN");
    std::vector<std::string> expected { "--default-request", "--illumination", "65535",
        "--reflection", "65535", "--copies", "1" };
    if (!settings->GetLabelText().empty()) {
        expected.push_back("--label");
        expected.push_back(settings->GetLabelText());
    }
    expected.push_back("--filmsize");
    expected.push_back("14INX17IN");
    EXPECT_EQ(Tokens(settings->GetOptionsText()), expected);
    QComboBox* layouts = m_dialog->GetLayoutList();
    ASSERT_EQ(layouts->count(), 3);
    EXPECT_EQ(layouts->itemText(0).toStdString(), "1,1");
    EXPECT_EQ(layouts->itemText(1).toStdString(), "2,1");
    EXPECT_EQ(layouts->itemText(2).toStdString(), "2,2");
    EXPECT_EQ(layouts->currentText().toStdString(), "1,1");
    // The local print server's entries are not a printer's: nothing but the fallbacks.
    ASSERT_NO_FATAL_FAILURE(ChoosePrinter("LOCAL"));
    EXPECT_EQ(layouts->count(), 0);
    expected.resize(expected.size() - 2); // no film size
    EXPECT_EQ(Tokens(settings->GetOptionsText()), expected);
}

TEST_F(CDicomPrintServedTest, ThreeImagesOnATwoByTwoFilmReachThePrinter)
{
    ASSERT_NO_FATAL_FAILURE(PrepareThreeImages("2,2"));
    CScriptedDialogs dialogs;
    Click(CPrintControlDlg::kPrintId);

    EXPECT_EQ(BoxTexts(dialogs), std::vector<std::string> { LoadResourceString(40181) });
    int hardcopies = 0;
    const std::vector<CReceivedFilm> films = m_printer.Films(&hardcopies);
    ASSERT_EQ(films.size(), 1u);
    EXPECT_EQ(films[0].displayFormat, "STANDARD\\2,2");
    EXPECT_EQ(films[0].filmSize, "14INX17IN");
    EXPECT_EQ(films[0].imageBoxes, 3);
    EXPECT_EQ(hardcopies, 3);
    // The association asked with our implementation identity.
    const std::string log = m_printer.Log();
    EXPECT_NE(log.find(std::string("Their Implementation Class UID:    ")
                  + kQbImplementationClassUid),
        std::string::npos)
        << log;
    EXPECT_NE(log.find(std::string("Their Implementation Version Name: ")
                  + kQbImplementationVersionName),
        std::string::npos);
    CDicomPrintFolders folders;
    EXPECT_TRUE(FilesIn(folders.GetSpoolFolder()).empty());
    EXPECT_TRUE(FilesIn(folders.GetDatabaseFolder()).empty());
    EXPECT_EQ(FilesIn(folders.GetLogFolder()).size(), 1u);
    EXPECT_TRUE(m_print->m_imagePanels.empty());
}

TEST_F(CDicomPrintServedTest, AFilmReachesThePrinterWhenTheProgramsFoldersHoldBlanks)
{
    ASSERT_NO_FATAL_FAILURE(PrepareThreeImages("2,2"));
    // The configuration copy, the spool and the logs all lie under a folder with blanks.
    const char* home = std::getenv("QUORBEX_HOME");
    ASSERT_NE(home, nullptr);
    const std::string kept = home;
    const std::string blanks = kept + "/with some blanks";
    std::filesystem::create_directories(blanks);
    setenv("QUORBEX_HOME", blanks.c_str(), 1);
    CScriptedDialogs dialogs;
    Click(CPrintControlDlg::kPrintId);
    setenv("QUORBEX_HOME", kept.c_str(), 1);

    EXPECT_EQ(BoxTexts(dialogs), std::vector<std::string> { LoadResourceString(40181) });
    int hardcopies = 0;
    const std::vector<CReceivedFilm> films = m_printer.Films(&hardcopies);
    ASSERT_EQ(films.size(), 1u);
    EXPECT_EQ(films[0].imageBoxes, 3);
    std::error_code ignored;
    std::filesystem::remove_all(blanks, ignored);
}

TEST_F(CDicomPrintServedTest, HardcopyImagesTakeThePatientAndPixelShapeOfTheImages)
{
    ASSERT_NO_FATAL_FAILURE(PrepareThreeImages("2,2"));
    // Rendered and stored without spooling: the print database keeps what would be sent.
    CDicomPrintFolders folders;
    ASSERT_EQ(RenderStored(folders, "2", "2"), 1);
    int hardcopies = 0, storedPrints = 0;
    ForEachStoredObject(
        folders.GetDatabaseFolder(), [&](DcmDataset& data, const OFString& sopClass) {
            if (sopClass == kStoredPrintClass)
                ++storedPrints;
            if (sopClass != kHardcopyClass)
                return;
            ++hardcopies;
            OFString patient, aspect;
            data.findAndGetOFString(DCM_PatientName, patient);
            EXPECT_EQ(patient, "Print^Test");
            // The slices' pixels are 1 mm high and 0.5 mm wide.
            data.findAndGetOFStringArray(DCM_PixelAspectRatio, aspect);
            EXPECT_EQ(aspect, "1000\\500");
        });
    EXPECT_EQ(hardcopies, 3);
    EXPECT_EQ(storedPrints, 1);
    // Both kinds of object are written under our implementation identity.
    int objects = 0;
    std::error_code error;
    for (const auto& entry :
        std::filesystem::directory_iterator(folders.GetDatabaseFolder(), error)) {
        DcmFileFormat file;
        if (file.loadFile(entry.path().c_str()).bad())
            continue;
        ++objects;
        SCOPED_TRACE(entry.path().string());
        OFString value;
        file.getMetaInfo()->findAndGetOFString(DCM_ImplementationClassUID, value);
        EXPECT_EQ(value, kQbImplementationClassUid);
        file.getMetaInfo()->findAndGetOFString(DCM_ImplementationVersionName, value);
        EXPECT_EQ(value, kQbImplementationVersionName);
        OFString sopClass;
        file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
        if (sopClass == kHardcopyClass) {
            file.getDataset()->findAndGetOFString(DCM_SoftwareVersions, value);
            EXPECT_EQ(value, kQbImplementationVersionName);
        }
    }
    EXPECT_EQ(objects, 4);
    folders.EmptySpoolAndDatabase();
}

class CDicomPrintRampTest : public CDicomPrintServedTest
{
protected:
    CDicomPrintRampTest() { m_rampSlices = true; }
};

// A film keeps the window's twelve bits: a ramp through 4096 values reaches the printer in far
// more than the 256 levels of the screen's picture, both in the job the program stores and in
// what the printer receives.
TEST_F(CDicomPrintRampTest, AFilmCarriesTheWindowsTwelveBits)
{
    ASSERT_NO_FATAL_FAILURE(PrepareThreeImages("2,2"));
    CDicomPrintFolders folders;
    ASSERT_EQ(RenderStored(folders, "2", "2"), 1);
    std::vector<std::size_t> stored;
    ForEachStoredObject(
        folders.GetDatabaseFolder(), [&](DcmDataset& data, const OFString& sopClass) {
            if (sopClass == kHardcopyClass)
                stored.push_back(GreyLevels(data));
        });
    folders.EmptySpoolAndDatabase();
    // The card's Print: the printer gets the same levels.
    CScriptedDialogs dialogs;
    Click(CPrintControlDlg::kPrintId);
    EXPECT_EQ(BoxTexts(dialogs), std::vector<std::string> { LoadResourceString(40181) });
    const std::vector<std::size_t> received = m_printer.HardcopyLevels();
    for (const auto& [levels, where] : { std::pair { stored, "stored" }, { received, "printer" } }) {
        ASSERT_EQ(levels.size(), 3u) << where;
        for (std::size_t count : levels)
            EXPECT_GT(count, 3000u) << where;
    }
}

TEST_F(CDicomPrintServedTest, APrinterThatDoesNotAnswerIsReportedOnce)
{
    m_printer.Stop();
    ASSERT_NO_FATAL_FAILURE(PrepareThreeImages("1,1"));
    CScriptedDialogs dialogs;
    Click(CPrintControlDlg::kPrintId);
    EXPECT_EQ(BoxTexts(dialogs),
        std::vector<std::string> { "Unable to create connection with printer 'STANDIN'." });
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].caption, LoadResourceString(40180));
    CDicomPrintFolders folders;
    EXPECT_TRUE(FilesIn(folders.GetSpoolFolder()).empty());
}

} // namespace
