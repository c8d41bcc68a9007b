// The DICOM print setting items and the settings sheet: list texts, printer entries, clamps,
// the option tokens a fresh load writes, the sheet's OK and Cancel, and the settings texts.
#include "base/StateText.h"
#include "platform/DialogService.h"
#include "print/DicomPrintFolders.h"
#include "print/DicomPrintSettings.h"
#include "print/DprConfiguration.h"
#include "print/DprSettingItem.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// ParseStringToken moves the cursor past the token it read, which is what ends the loop. A text
// broken in the middle gives the tokens before the break, so a comparison with the full list
// fails.
std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    const char* cursor = text.c_str();
    std::string token;
    while (*cursor && ParseStringToken(cursor, token))
        tokens.push_back(token);
    return tokens;
}

using Strings = std::vector<std::string>;

TEST(DprListText, ChoicesAreSplitTrimmedSortedAndPreselected)
{
    // A single backslash separates choices and a doubled one also marks the choice after it as
    // preselected. In the third case both a and c follow such a mark, and the later one wins. Line
    // breaks inside a choice become one blank, and sorting ignores case.
    struct Case {
        const char* text;
        Strings choices;
        const char* preselected;
    } cases[] = {
        { "2,2\\1,1\\2,1", { "1,1", "2,1", "2,2" }, "" },
        { "Blue film\\Clear film\\\\Paper", { "Blue film", "Clear film", "Paper" }, "Paper" },
        { "b\\\\\\a\\\\c", { "a", "b", "c" }, "c" }, // three backslashes count as doubled
        { " x \\\\ \\\\y", { "x", "y" }, "y" }, // an empty choice is dropped, not preselected
        { "one\r\ntwo\\three\nfour", { "one two", "three four" }, "" },
        { "B\\a\\b", { "a", "b", "B" }, "" }, // equal ones end reversed
        { "", {}, "" },
        { "\\\\\\", {}, "" },
    };
    for (const Case& c : cases) {
        // Starts with a wrong value so that a list without a preselection must clear it to pass.
        std::string preselected = "stale";
        EXPECT_EQ(ParseListText(c.text, &preselected), c.choices) << c.text;
        EXPECT_EQ(preselected, c.preselected) << c.text;
    }
}

TEST(DprClampNumberText, KeepsTextsBetweenTheBounds)
{
    // The results fit a comparison by length first and by characters second. 123456 is longer than
    // 65535 and becomes the upper bound; 00070 has the same length and sorts below it, so its
    // zeros stay; an empty text is shorter than the lower bound 0 and becomes 0.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        { "70000", "65535" }, { "99999", "65535" }, { "007", "007" }, { "00070", "00070" },
        { "65535", "65535" }, { "", "0" }, { "123456", "65535" },
        { "ab", "ab" }, // in-between length: left alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampNumberText(c.text, 0, 65535), c.expected) << c.text;
    // With bounds of two and three digits, 5 is too short and 09 sorts below 10, so both become
    // 10. 300 has the length of 200 but sorts above it.
    EXPECT_EQ(ClampNumberText("5", 10, 200), "10");
    EXPECT_EQ(ClampNumberText("09", 10, 200), "10");
    EXPECT_EQ(ClampNumberText("300", 10, 200), "200");
}

// Shared by most tests below, so a changed entry moves several expectations. LOCAL has a type that
// printer lookups pass over, Dry and DRY differ in case only, and Wet has blanks in its section
// name. The Configuration entries mix names that count with ones that do not: digits must follow
// the underscore.
constexpr const char* kConfig = "[[GENERAL]]\n"
                                "[PRINT]\n"
                                "DefaultReflection = 25\n"
                                "[[COMMUNICATION]]\n"
                                "[LOCAL]\n"
                                "Type = LOCALPRINTER\n"
                                "MediumType = FILM\n"
                                "[Dry]\n"
                                "type =  printer \n"
                                "mediumtype = Blue film\\Clear film\\\\Paper\n"
                                "DefaultIllumination = 2000\n"
                                "Configuration_1 = first\n"
                                "CONFIGURATION_22 = second\n"
                                "Configuration_ = bare\n"
                                "Configuration_3a = letter\n"
                                "Configuration4 = nounderscore\n"
                                "configuration_9 = Alpha\n"
                                "DisplayFormat = 2,2\\1,1\\2,1\n"
                                "[DRY]\n"
                                "Type = PRINTER\n"
                                "MediumType = shadowed\n"
                                "[ Wet ]\n"
                                "Type = PRINTER\n"
                                "SmoothingType = MEDIUM\\\\SHARP\n";

// A printer entry is looked up in sections of type PRINTER, with section and key compared without
// regard to case. DRY therefore finds the section Dry, and the second section of that name is
// never reached.
TEST(DprConfiguration, PrinterEntriesAreFoundByTypeAndName)
{
    const CDprConfiguration config = CDprConfiguration::FromText(kConfig);
    struct Case {
        const char* printer;
        const char* key;
        const char* value;
    } cases[] = {
        { "dry", "MEDIUMTYPE", "Blue film\\Clear film\\\\Paper" }, // the first match only
        { "DRY", "defaultillumination", "2000" },
        { "LOCAL", "MediumType", "" }, // a local printer is not read
        { "Wet", "MediumType", "" },
        { "nobody", "MediumType", "" },
        { "Dry", "Type", "printer" },
        { "Dry ", "Type", "" }, // the section name is trimmed, the identifier is not
        { "wet", "SmoothingType", "MEDIUM\\\\SHARP" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookUpPrinterEntry(&config, c.printer, c.key), c.value)
            << c.printer << " " << c.key;
    // Without a configuration the lookup gives an empty text, the same answer as for an unknown
    // printer or key.
    EXPECT_EQ(LookUpPrinterEntry(nullptr, "Dry", "Type"), "");
    // The caller names no section: the entry is found although it stands under PRINT.
    EXPECT_EQ(LookUpGeneralEntry(&config, "defaultreflection"), "25");
    EXPECT_EQ(LookUpGeneralEntry(&config, "Missing"), "");
}

// Takes each kind of item through loading, setting a value text and writing options. The options
// string is cleared between steps because AppendOptions adds to what is there.
TEST(DprSettingItems, EachKindLoadsWritesAndKeepsItsValue)
{
    const CDprConfiguration config = CDprConfiguration::FromText(kConfig);

    CDprDefaultChoiceItem medium("MediumType", "--medium-type", "printer default");
    // The doubled backslash before Paper in the list makes it the chosen entry, so it is written
    // as an option without anyone choosing it.
    medium.Load(&config, "Dry");
    EXPECT_EQ(medium.GetChoices(), (Strings { "Blue film", "Clear film", "Paper" }));
    EXPECT_EQ(medium.GetChosen(), "Paper");
    std::string options;
    medium.AppendOptions(options);
    EXPECT_EQ(Tokens(options), (Strings { "--medium-type", "Paper" }));
    // The value text starts with a flag: 0 means that a choice follows, 1 stands for the printer
    // default.
    EXPECT_EQ(medium.GetValueText(), "0Paper");
    medium.SetValueText("1");
    EXPECT_TRUE(medium.IsDefault());
    options.clear();
    medium.AppendOptions(options);
    EXPECT_EQ(options, "");
    medium.SetValueText("0Clear film");
    EXPECT_EQ(medium.GetChosen(), "Clear film");
    // A choice the list does not hold falls back to the first entry, Blue film, and not to the
    // printer default.
    medium.SetValueText("0unknown");
    EXPECT_EQ(medium.GetChosen(), "Blue film");
    EXPECT_FALSE(medium.IsDefault());
    // Without a preselection the default is chosen and nothing is written.
    CDprDefaultChoiceItem smoothing("SmoothingType", "--smoothing", "printer default");
    smoothing.Load(&config, "Dry");
    EXPECT_TRUE(smoothing.IsDefault());
    // Loads the same item again for another printer. Dry has no SmoothingType and left the
    // default; Wet marks SHARP, which now replaces it.
    smoothing.Load(&config, "Wet");
    EXPECT_EQ(smoothing.GetChosen(), "SHARP");

    // This kind has no default entry. Without a preselection the first entry of the sorted list is
    // chosen, here 1,1 although the configuration names 2,2 first.
    CDprChoiceItem layout("DisplayFormat", std::string());
    layout.Load(&config, "Dry");
    EXPECT_EQ(layout.GetChoices(), (Strings { "1,1", "2,1", "2,2" }));
    EXPECT_EQ(layout.GetValueText(), "1,1");
    options.clear();
    layout.AppendOptions(options);
    EXPECT_EQ(options, "") << "the layout list writes no option";

    CDprConfigInfoItem info("Configinfo", "--configinfo", "none");
    info.Load(&config, "Dry");
    // The choices come from Configuration_1, Configuration_22 and configuration_9, sorted by value
    // and not by number. The entries with a bare underscore, a letter after the digit or no
    // underscore are left out.
    EXPECT_EQ(info.GetChoices(), (Strings { "Alpha", "first", "second" }));
    EXPECT_TRUE(info.IsDefault());
    info.Load(&config, "dry"); // here the name must match as written
    EXPECT_TRUE(info.GetChoices().empty());

    // The three items show the order of the fallback: illumination is found in the printer's
    // section, reflection only in the general part, and the last in neither, so its built-in 7 is
    // used.
    CDprFallbackTextItem illumination("DefaultIllumination", "--illumination", "65535");
    CDprFallbackTextItem reflection("DefaultReflection", "--reflection", "65535");
    CDprFallbackTextItem other("DefaultOther", "--other", "7");
    for (CDprFallbackTextItem* item : { &illumination, &reflection, &other })
        item->Load(&config, "Dry");
    EXPECT_EQ(illumination.GetValueText(), "2000");
    EXPECT_EQ(reflection.GetValueText(), "25");
    EXPECT_EQ(other.GetValueText(), "7");

    CDprTextItem owner("Owner", "--owner");
    owner.SetValueText("   ");
    options.clear();
    owner.AppendOptions(options);
    EXPECT_EQ(options, "") << "blanks only write nothing";
    // Blanks around the text are dropped when the option is written, and those inside it stay.
    owner.SetValueText("  Dr. Who  ");
    owner.AppendOptions(options);
    EXPECT_EQ(Tokens(options), (Strings { "--owner", "Dr. Who" }));

    // Has a third state beside its two buttons: default writes no option, and an unknown text such
    // as sideways ends there too.
    CDprRadioItem portrait("Portrait", "portrait", "landscape", "--portrait", "--landscape");
    struct RadioCase {
        const char* text;
        const char* kept;
        const char* option;
    } radios[]
        = { { "portrait", "portrait", "--portrait" }, { "landscape", "landscape", "--landscape" },
              { "default", "default", "" }, { "sideways", "default", "" } };
    for (const RadioCase& c : radios) {
        portrait.SetValueText(c.text);
        EXPECT_EQ(portrait.GetValueText(), c.kept);
        options.clear();
        portrait.AppendOptions(options);
        // The conditional is needed because at(0) throws on an empty token list, which is what the
        // default state gives.
        EXPECT_EQ(options.empty() ? std::string() : Tokens(options).at(0), c.option);
    }

    CDprCheckItem identity("Identity", "--identity");
    // Just the text 1 switches the item on; yes counts as off.
    for (const char* text : { "1", "0", "yes", "" }) {
        identity.SetValueText(text);
        EXPECT_EQ(identity.IsOn(), std::string(text) == "1") << text;
    }

    CDprDecimateItem decimate("Decimate");
    decimate.Load(&config, "Dry");
    options.clear();
    decimate.AppendOptions(options);
    // Unlike the other items with a default, this one writes an option for its default as well.
    EXPECT_EQ(Tokens(options), (Strings { "--default-request" }));
    decimate.SetValueText("0Request crop");
    options.clear();
    decimate.AppendOptions(options);
    EXPECT_EQ(Tokens(options), (Strings { "--request-crop" }));
}

TEST(DprSettingItems, TheLayoutReadsAsColumnsAndRows)
{
    // The odd formats have to be in the list itself, because an item takes only texts that are
    // among its choices.
    const CDprConfiguration config
        = CDprConfiguration::FromText("[[COMMUNICATION]]\n[P]\nType = PRINTER\n"
                                      "DisplayFormat = 2,3\\5\\x,3\\3,x\\ 2, 4\\0,2\\12,10\n");
    CDprChoiceItem layout("DisplayFormat", std::string());
    layout.Load(&config, "P");
    struct Case {
        const char* text;
        int columns, rows;
    } cases[] = { { "2,3", 2, 3 }, { "5", 1, 1 }, { "x,3", 1, 1 }, { "3,x", 1, 1 },
        { "2, 4", 2, 4 }, { "0,2", 0, 2 }, { "12,10", 12, 10 } };
    for (const Case& c : cases) {
        layout.SetValueText(c.text);
        // Confirms that the text was accepted. An unknown one would have chosen another entry, and
        // the numbers below would then belong to that.
        ASSERT_EQ(layout.GetValueText(), c.text);
        // Values no case expects, so both results must really be written. A text that is not two
        // numbers gives 1 by 1, but a zero is passed on: 0,2 reads as 0 columns and 2 rows, so a
        // caller that divides by them has to check.
        int columns = -1, rows = -1;
        layout.ParseLayout(&columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.text;
        EXPECT_EQ(rows, c.rows) << c.text;
    }
    // The chosen entry of the list is what counts.
    QComboBox list;
    layout.Attach(&list);
    // Has to come before the search below, since it puts the choices into the list.
    layout.UpdateControl();
    list.setCurrentIndex(list.findText("12,10"));
    int columns = 0, rows = 0;
    layout.ParseLayout(&columns, &rows);
    EXPECT_EQ(columns, 12);
    EXPECT_EQ(rows, 10);
}

TEST(DprSettingItems, LutListOffersOnlyFilesPresentInTheLutFolder)
{
    // These are the default folders and not a temporary tree, hence the distinctive file names and
    // the removal at the end.
    const CDicomPrintFolders folders;
    const std::string present = folders.GetLutFolder() + "/dprtest-present.dcm";
    std::ofstream(present) << "x";
    // One entry of four qualifies. B names a file that is not there, C reaches for the file
    // through a path with a parent folder, and D has no description to show.
    const CDprConfiguration config = CDprConfiguration::FromText(
        "[[LUT]]\n[A]\nFilename = dprtest-present.dcm\nDescription = Present\n"
        "[B]\nFilename = dprtest-missing.dcm\nDescription = Missing\n"
        "[C]\nFilename = ../lut/dprtest-present.dcm\nDescription = Sneaky\n"
        "[D]\nFilename = dprtest-present.dcm\n");
    CDprLutItem lut("Plut", "--plut", "none");
    lut.Load(&config, "any");
    EXPECT_EQ(lut.GetChoices(), (Strings { "Present" }));
    EXPECT_TRUE(lut.IsDefault());
    // The checks before this are all of the continuing kind, so the file is removed even when one
    // of them fails.
    std::filesystem::remove(present);
}

// The test framework makes a new object of this class for each test, so every test starts with
// settings that were never loaded.
class DicomPrintSettingsTest : public ::testing::Test
{
protected:
    const CDprConfiguration m_config = CDprConfiguration::FromText(kConfig);
    CDicomPrintSettings m_settings;
};

TEST_F(DicomPrintSettingsTest, AFreshLoadWritesTheDefaults)
{
    // The label is set before the load and survives it. Only its first line goes into the options.
    m_settings.SetLabelText("Head CT\r\nsecond line");
    m_settings.LoadForPrinter(&m_config, "Wet");
    EXPECT_EQ(m_settings.GetTitle(), "Settings for printer Wet");
    // The order of the tokens is part of the check. 65535 is the built-in illumination, as Wet has
    // no entry of its own, while 25 comes from the general part. The one SmoothingType entry feeds
    // both smoothing options.
    EXPECT_EQ(Tokens(m_settings.GetOptionsText()),
        (Strings { "--default-request", "--illumination", "65535", "--reflection", "25", "--copies",
            "1", "--label", "Head CT", "--smoothing", "SHARP", "--img-smoothing", "SHARP" }));
    m_settings.SetLabelText("");
    // Loads over the settings for Wet. Both smoothing options vanish because Dry has no such
    // entry, and the empty label writes no option at all.
    m_settings.LoadForPrinter(&m_config, "Dry");
    EXPECT_EQ(Tokens(m_settings.GetOptionsText()),
        (Strings { "--default-request", "--illumination", "2000", "--reflection", "25", "--copies",
            "1", "--medium-type", "Paper" }));
}

TEST_F(DicomPrintSettingsTest, ASecondPrinterResetsValuesButKeepsTheLabel)
{
    m_settings.LoadForPrinter(&m_config, "Dry");
    // Set after the first load, like the values below, so the second load is what separates them:
    // the label stays and the others return to their defaults.
    m_settings.SetLabelText("Label");
    m_settings.Page2().m_copies.SetValueText("4");
    m_settings.Page2().m_owner.SetValueText("me");
    m_settings.Page2().m_annotationDate.SetValueText("1");
    m_settings.LoadForPrinter(&m_config, "Wet");
    EXPECT_EQ(m_settings.Page2().m_copies.GetValueText(), "1");
    EXPECT_EQ(m_settings.Page2().m_owner.GetValueText(), "");
    EXPECT_FALSE(m_settings.Page2().m_annotationDate.IsOn());
    EXPECT_EQ(m_settings.GetLabelText(), "Label");
}

TEST_F(DicomPrintSettingsTest, SheetOkClampsAndCancelKeeps)
{
    m_settings.LoadForPrinter(&m_config, "Dry");
    // The cases build on each other, so their order matters. The cancelled second one must keep
    // what the first one left: 65535 from 99999, 00070 as typed, and 1 from the 0 copies. The
    // third shows that an empty illumination is kept empty, although ClampNumberText would turn it
    // into a number.
    struct Case {
        const char* illumination;
        const char* reflection;
        const char* copies;
        int answer;
        const char* keptIllumination;
        const char* keptReflection;
        const char* keptCopies;
    } cases[] = {
        { "99999", "00070", "0", IDOK, "65535", "00070", "1" },
        { "5", "6", "7", IDCANCEL, "65535", "00070", "1" },
        { "", "12", "3", IDOK, "", "12", "3" },
    };
    for (const Case& c : cases) {
        CScriptedDialogs script;
        // Runs while the sheet is open and plays the user; the value it returns is the button that
        // closes the sheet. The edit fields are found by object names made of their control
        // numbers.
        script.AnswerDialog([&](QDialog& sheet) {
            auto* tabs = sheet.findChild<QTabWidget*>("sheet");
            sheet.findChild<QLineEdit*>("3212")->setText(c.illumination);
            sheet.findChild<QLineEdit*>("3213")->setText(c.reflection);
            // Without this step the copies typed below would not be taken over on OK, as the test
            // of the unseen page shows.
            tabs->setCurrentIndex(1); // the user looks at the session page
            sheet.findChild<QLineEdit*>("3215")->setText(c.copies);
            return c.answer;
        });
        m_settings.RunSheet();
        EXPECT_EQ(script.DialogCount(), 1);
        EXPECT_EQ(m_settings.Page1().m_illumination.GetValueText(), c.keptIllumination);
        EXPECT_EQ(m_settings.Page1().m_reflection.GetValueText(), c.keptReflection);
        EXPECT_EQ(m_settings.Page2().m_copies.GetValueText(), c.keptCopies);
    }
    // The next opening shows the kept values.
    CScriptedDialogs script;
    std::string shown;
    script.AnswerDialog([&](QDialog& sheet) {
        shown = sheet.findChild<QLineEdit*>("3213")->text().toStdString();
        return IDCANCEL;
    });
    m_settings.RunSheet();
    // The 12 is from the third case above, the last one closed with OK.
    EXPECT_EQ(shown, "12");
}

TEST_F(DicomPrintSettingsTest, AnUnseenPageKeepsItsValuesOnOk)
{
    m_settings.LoadForPrinter(&m_config, "Dry");
    CScriptedDialogs script;
    script.AnswerDialog([](QDialog& sheet) {
        // The field exists and takes the text although its page was never opened. OK takes over
        // values from pages that were shown, so the 1 from the load stays.
        sheet.findChild<QLineEdit*>("3215")->setText("9"); // never shown
        return IDOK;
    });
    m_settings.RunSheet();
    EXPECT_EQ(m_settings.Page2().m_copies.GetValueText(), "1");
}

TEST_F(DicomPrintSettingsTest, SettingsTextsGoRoundAndTheFirstKeyWins)
{
    m_settings.LoadForPrinter(&m_config, "Wet");
    m_settings.Page1().m_portrait.SetValueText("landscape");
    m_settings.Page2().m_owner.SetValueText("owner with blanks");
    const std::string text = m_settings.GetSettingsText();
    CDicomPrintSettings other;
    // The printer has to be loaded before the texts are applied, since the choice items accept
    // only entries of their lists.
    other.LoadForPrinter(&m_config, "Wet");
    other.ApplySettingsText(text);
    EXPECT_EQ(other.GetSettingsText(), text);
    EXPECT_EQ(other.GetOptionsText(), m_settings.GetOptionsText());

    std::string twice;
    // The text is a row of key and value pairs. The unknown key is skipped with its value, and the
    // pairs after it still apply. SmoothingType appears twice, and the later value replaces the
    // earlier one.
    for (const char* token :
        { "SmoothingType", "0MEDIUM", "Unknown", "x", "SmoothingType", "0SHARP", "Plut", "1" })
        AppendStringToken(twice, token);
    // Set to a value other than SHARP so that a change by the text would show. Both smoothing
    // items load from the key SmoothingType, but a pair with that key goes to the first of them,
    // so this one keeps MEDIUM.
    other.Page3().m_imageSmoothing.SetValueText("0MEDIUM");
    other.ApplySettingsText(twice);
    EXPECT_EQ(other.Page3().m_smoothing.GetChosen(), "SHARP");
    EXPECT_EQ(other.Page3().m_imageSmoothing.GetChosen(), "MEDIUM");
}

} // namespace
