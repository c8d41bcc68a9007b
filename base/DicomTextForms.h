// Display and sort texts of DICOM person names, dates, times and date-times, made from the
// plain texts (data/DicomValueText.h makes them from a data element).
// Every text returned is a new heap text that the caller frees with free().
#pragma once

// "Jan" .. "Dec" for the month number at the start of the text; null otherwise.
char* MonthAbbreviation(const char* month);
// "Mon DD, YYYY"; a text not in date form comes back as a copy.
char* FormatDateText(const char* date);
// "HH:MM:SS"; a text not in time form comes back as a copy.
char* FormatTimeText(const char* time);
char* FormatDateTimeText(const char* dateTime);
// "Family, Given Middle, Prefix, Suffix"; empty components are left out.
char* FormatPersonNameText(const char* name);

// As above, but null for a null input or an empty result.
char* FormatPersonName(const char* name);
char* FormatDicomDate(const char* date);
char* FormatDicomTime(const char* time);

// "YYYY.MM.DD.HH:MM:SS.FFFFFF": compares chronologically as a plain text.
char* FormatSortableDateTime(const char* date, const char* time);

struct DicomDateFields {
    int month = 0;
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
void ParseDicomDate(const char* date, const char* time, DicomDateFields* fields);

// The text itself, or null when it is null, empty or only white space.
const char* NullIfBlank(const char* text);
