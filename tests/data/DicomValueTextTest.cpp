/*
 * Runs the functions that turn DICOM values into display text over tables of inputs and expected
 * results. The formatters hand back raw C strings that the caller owns, so nearly every result
 * goes straight into a helper that frees it and returns a bracketed string, which keeps null and
 * empty apart. The plain text formatters come first, then the one that chooses by element type,
 * then the wrappers that turn empty into null. The sortable form, the parser into number fields
 * and the blank check close the set.
 */
#include "data/DicomValueText.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcvrda.h>
#include <dcmtk/dcmdata/dcvrdt.h>
#include <dcmtk/dcmdata/dcvrlo.h>
#include <dcmtk/dcmdata/dcvrpn.h>
#include <dcmtk/dcmdata/dcvrtm.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{

// Results are released with free, so a formatter has to allocate with malloc or its kin; memory
// from new[] would be mismatched here.
struct FreeText {
    void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

// The result as a string, with null kept apart from empty.
std::string Show(char* raw)
{
    // Ownership is taken before the string is built, so the buffer is freed even if that throws.
    // The raw pointer is dead once this returns.
    Text text(raw);
    return text ? "[" + std::string(text.get()) + "]" : "null";
}

struct Case {
    const char* input;
    const char* expected; // bracketed text or "null"
};

} // namespace

TEST(DicomValueTextTest, FormatDateText)
{
    // Eight leading digits are enough and what follows is dropped, but the dotted form must be
    // exactly ten characters: one trailing blank leaves "1999.12.31 " as it was. Input that
    // doesn't fit, or whose month is 00 or 13, comes back unchanged.
    const Case cases[] = {
        { nullptr, "[]" },
        { "", "[]" },
        { "20240307", "[Mar 07, 2024]" },
        { "2024.03.07", "[Mar 07, 2024]" },
        { "2024-03-07", "[2024-03-07]" },
        { "20241307", "[20241307]" },
        { "20240007", "[20240007]" },
        { "20241231xyz", "[Dec 31, 2024]" },
        { "2024030", "[2024030]" },
        { "2024.03.0", "[2024.03.0]" },
        { "1999.12.31 ", "[1999.12.31 ]" },
        { "abcdefgh", "[abcdefgh]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(FormatDateText(c.input)), c.expected) << (c.input ? c.input : "(null)");
}

TEST(DicomValueTextTest, FormatTimeText)
{
    // Six digits are needed, with or without colons; a fraction or zone after them is dropped.
    // Shorter input, or a letter among the six, comes back whole.
    const Case cases[] = {
        { nullptr, "[]" },
        { "", "[]" },
        { "142530", "[14:25:30]" },
        { "14:25:30", "[14:25:30]" },
        { "142530.123456", "[14:25:30]" },
        { "14:25:30.123456", "[14:25:30]" },
        { "1425", "[1425]" },
        { "14:25", "[14:25]" },
        { "142530+0100", "[14:25:30]" },
        { "14253", "[14253]" },
        { "14a530", "[14a530]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(FormatTimeText(c.input)), c.expected) << (c.input ? c.input : "(null)");
}

TEST(DicomValueTextTest, FormatDateTimeText)
{
    // What follows the eighth character is shown as the time. In "2024030714" that is "14", too
    // short to split into hours, minutes and seconds, so it stands as it is.
    const Case cases[] = {
        { nullptr, "[]" },
        { "", "[]" },
        { "20240307142530.5+0100", "[Mar 07, 2024, 14:25:30]" },
        { "20240307", "[Mar 07, 2024]" },
        { "2024030714", "[Mar 07, 2024, 14]" },
        // Not a date: the whole input stands where the date would.
        { "XXXXXXXX142530", "[XXXXXXXX142530, 14:25:30]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(FormatDateTimeText(c.input)), c.expected) << (c.input ? c.input : "(null)");
}

TEST(DicomValueTextTest, FormatPersonNameText)
{
    // Within a name the first caret becomes a comma and blank, the second a single blank, later
    // ones a comma and blank again. An empty component takes its separator with it, so
    // "Family^^Middle" gives "Family, Middle". Groups parted by "=" are formatted separately and
    // joined by a blank, and blanks inside components are kept.
    const Case cases[] = {
        { nullptr, "[]" },
        { "", "[]" },
        { "Family", "[Family]" },
        { "Family^Given", "[Family, Given]" },
        { "Family^Given^Middle", "[Family, Given Middle]" },
        { "Family^Given^Middle^Prefix^Suffix", "[Family, Given Middle, Prefix, Suffix]" },
        { "Family^^Middle", "[Family, Middle]" },
        { "^Given^Middle", "[Given Middle]" },
        { "Family^Given^^Prefix", "[Family, Given, Prefix]" },
        { "Family^Given=Other", "[Family, Given Other]" },
        { "^^", "[]" },
        { "=^=", "[]" },
        { " Van Dam ^ Jo ", "[ Van Dam ,  Jo ]" },
        { "Yamada^Tarou=山田^太郎", "[Yamada, Tarou 山田, 太郎]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(FormatPersonNameText(c.input)), c.expected)
            << (c.input ? c.input : "(null)");
}

TEST(DicomValueTextTest, MonthAbbreviation)
{
    // At most two characters count, so "123" reads as 12 and "7x" as 7. Unlike the formatters
    // above, input without a valid month gives null, not the input.
    const Case cases[] = {
        { nullptr, "null" },
        { "", "null" },
        { "00", "null" },
        { "13", "null" },
        { "12", "[Dec]" },
        { "01", "[Jan]" },
        { "1", "[Jan]" },
        { "7x", "[Jul]" },
        { "x7", "null" },
        { "123", "[Dec]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(MonthAbbreviation(c.input)), c.expected) << (c.input ? c.input : "(null)");
}

TEST(DicomValueTextTest, FormatElementTextByVr)
{
    EXPECT_EQ(FormatElementText(nullptr), nullptr);

    DcmDate date(DCM_StudyDate);
    date.putString("20240307");
    EXPECT_EQ(Show(FormatElementText(&date)), "[Mar 07, 2024]");

    // An element without a value gets a placeholder, whereas FormatDateText gives empty text for
    // an empty string.
    DcmDate emptyDate(DCM_StudyDate);
    EXPECT_EQ(Show(FormatElementText(&emptyDate)), "[Empty Value]");

    DcmTime time(DCM_StudyTime);
    time.putString("142530.25");
    EXPECT_EQ(Show(FormatElementText(&time)), "[14:25:30]");

    DcmDateTime dateTime(DCM_AcquisitionDateTime);
    dateTime.putString("20240307142530");
    EXPECT_EQ(Show(FormatElementText(&dateTime)), "[Mar 07, 2024, 14:25:30]");

    DcmPersonName name(DCM_PatientName);
    name.putString("Doe^Jane");
    EXPECT_EQ(Show(FormatElementText(&name)), "[Doe, Jane]");

    // Any other VR: the stored characters, blanks and backslashes included.
    DcmLongString text(DCM_StudyDescription);
    // A backslash separates values in this VR, so the element holds two. Fetching just the first
    // value, or trimming blanks, would fail here.
    text.putString(" CT  Head\\Neck");
    EXPECT_EQ(Show(FormatElementText(&text)), "[ CT  Head\\Neck]");
}

TEST(DicomValueTextTest, DisplayWrappersGiveNullForEmpty)
{
    // The carets alone format to empty text, which the wrapper then turns into null.
    const Case names[]
        = { { nullptr, "null" }, { "", "null" }, { "^^", "null" }, { "Doe^John", "[Doe, John]" } };
    for (const Case& c : names)
        EXPECT_EQ(Show(FormatPersonName(c.input)), c.expected) << (c.input ? c.input : "(null)");

    // Exactly eight digits are accepted here: the dotted date and the nine-digit one stay
    // unchanged, though FormatDateText would reformat both.
    const Case dates[] = {
        { nullptr, "null" },
        { "", "null" },
        { "20240307", "[Mar 07, 2024]" },
        { "2024.03.07", "[2024.03.07]" },
        { "20241307", "[20241307]" },
        { "202403071", "[202403071]" },
    };
    for (const Case& c : dates)
        EXPECT_EQ(Show(FormatDicomDate(c.input)), c.expected) << (c.input ? c.input : "(null)");

    // Nothing is left of ".5" once the fraction is dropped, hence null.
    const Case times[] = {
        { nullptr, "null" },
        { "", "null" },
        { "142530", "[14:25:30]" },
        { "142530.123+0100", "[14:25:30]" },
        { "142530-0500", "[14:25:30]" },
        { "1425", "[1425]" },
        { "14:25:30", "[14:25:30]" },
        { ".5", "null" },
    };
    for (const Case& c : times)
        EXPECT_EQ(Show(FormatDicomTime(c.input)), c.expected) << (c.input ? c.input : "(null)");
}

TEST(DicomValueTextTest, FormatDicomTimeLeavesInputAlone)
{
    // A writable array, so that cutting the text in place would show up in the comparison below.
    char input[] = "142530.123+0100";
    Text shown(FormatDicomTime(input));
    EXPECT_STREQ(input, "142530.123+0100");
    EXPECT_STREQ(shown.get(), "14:25:30");
}

TEST(DicomValueTextTest, FormatSortableDateTime)
{
    struct SortCase {
        const char* date;
        const char* time;
        const char* expected;
    };
    // Each result has the same width, with zeros for what is absent or malformed; date and time
    // are judged separately. Fractions are padded on the right (.7 gives 700000), end at the first
    // non-digit and are cut, not rounded, after six digits. Hours alone or hours and minutes will
    // do, but five digits void the whole time.
    const SortCase cases[] = {
        { nullptr, nullptr, "0000.00.00.00:00:00.000000" },
        { "20240307", "142530.123456", "2024.03.07.14:25:30.123456" },
        { "2024.03.07", nullptr, "2024.03.07.00:00:00.000000" },
        { nullptr, "1425", "0000.00.00.14:25:00.000000" },
        { nullptr, "14:25:30.7", "0000.00.00.14:25:30.700000" },
        { nullptr, "14", "0000.00.00.14:00:00.000000" },
        { nullptr, "142530  ", "0000.00.00.14:25:30.000000" },
        { nullptr, "142530.12x4", "0000.00.00.14:25:30.120000" },
        { nullptr, "142530.1234567", "0000.00.00.14:25:30.123456" },
        { nullptr, "14253", "0000.00.00.00:00:00.000000" },
        { "2024-03-07", "ab", "0000.00.00.00:00:00.000000" },
        { "202403", nullptr, "0000.00.00.00:00:00.000000" },
    };
    for (const SortCase& c : cases) {
        EXPECT_EQ(Show(FormatSortableDateTime(c.date, c.time)), std::string("[") + c.expected + "]")
            << (c.date ? c.date : "(null)") << " " << (c.time ? c.time : "(null)");
    }
    // Chronological order is plain text order.
    Text earlier(FormatSortableDateTime("20231231", "235959.9"));
    // The two inputs use different date notations, yet compare correctly because both come out in
    // one zero-padded layout.
    Text later(FormatSortableDateTime("2024.01.01", "000000"));
    EXPECT_LT(std::string(earlier.get()), std::string(later.get()));
}

TEST(DicomValueTextTest, ParseDicomDate)
{
    // One record serves all the calls, so values left over from an earlier parse would be noticed.
    DicomDateFields f;
    ParseDicomDate("20240307", "142530.5", &f);
    EXPECT_EQ(f.month, 3);
    EXPECT_EQ(f.day, 7);
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.hour, 14);
    EXPECT_EQ(f.minute, 25);
    EXPECT_EQ(f.second, 30);

    ParseDicomDate("2024.12.31", "23:59:58", &f);
    EXPECT_EQ(f.month, 12);
    EXPECT_EQ(f.day, 31);
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.minute, 59);
    EXPECT_EQ(f.second, 58);

    // Malformed parts leave zeros behind, also after an earlier parse.
    ParseDicomDate("2024-12-31", "2359", &f);
    // The record held 12, 2024 and 23 before this call. Four digits are no valid time here,
    // although FormatSortableDateTime accepts them.
    EXPECT_EQ(f.month, 0);
    EXPECT_EQ(f.year, 0);
    EXPECT_EQ(f.hour, 0);
    ParseDicomDate(nullptr, nullptr, &f);
    EXPECT_EQ(f.day, 0);
    ParseDicomDate("20240307", nullptr, nullptr); // no record: nothing to do, no crash
}

TEST(DicomValueTextTest, NullIfBlank)
{
    EXPECT_EQ(NullIfBlank(nullptr), nullptr);
    EXPECT_EQ(NullIfBlank(""), nullptr);
    EXPECT_EQ(NullIfBlank(" \t"), nullptr);
    EXPECT_EQ(NullIfBlank("\r\n "), nullptr);
    const char* text = " a ";
    // This compares addresses, not characters: the input pointer itself comes back, untrimmed, so
    // there is nothing to free and it lives only as long as the input.
    EXPECT_EQ(NullIfBlank(text), text);
}
