/*
 * Turns the studies that ReadDicomDirStudies collects into grid rows. Each study passes through
 * MakeRow, which picks a cell class by column, so that names, dates and counts get cells of their
 * own kind, and hangs the study's file list on the row. Rows are built only once the reading has
 * ended.
 */
#include "frames/DicomDirRows.h"

#include "base/DicomTextForms.h"
#include "data/DicomDirStudies.h"
#include "frames/GridListCtrl.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

enum Column { kPatientName, kPatientId, kDate, kAccession, kDescription, kModality, kImages };

// Takes over a string allocated with malloc: the text is copied and the original freed, so the
// caller must not use the pointer afterwards. Null gives an empty string.
std::string TakeText(char* text)
{
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

// A person name that shows in display form and opens its row's study when clicked.
class CPersonNameCell : public CGridLinkCell
{
public:
    explicit CPersonNameCell(const std::string& raw)
        : CGridLinkCell(TakeText(FormatPersonName(raw.c_str())))
        , m_raw(raw)
    {
    }

private:
    std::string m_raw;
};

// The study date and time in display form, sorted by their stored forms.
class CDicomDateCell : public CGridDateTimeCell
{
public:
    CDicomDateCell(const std::string& date, const std::string& time)
        : CGridDateTimeCell(date, time,
            TakeText(FormatDateText(date.c_str())) + " " + TakeText(FormatTimeText(time.c_str())))
    {
    }
};

class CDicomDirRow : public CGridRow
{
};

void AddTextCell(CGridRow& row, int column, const std::optional<std::string>& value)
{
    if (value)
        row.SetCell(column, std::make_unique<CGridTextCell>(*value));
}

std::unique_ptr<CGridRow> MakeRow(const CDicomDirStudy& study)
{
    auto row = std::make_unique<CDicomDirRow>();
    if (study.patientName)
        row->SetCell(kPatientName, std::make_unique<CPersonNameCell>(*study.patientName));
    AddTextCell(*row, kPatientId, study.patientId);
    // Either half is enough for a cell; a date without a time goes in with an empty time.
    if (study.date || study.time)
        row->SetCell(kDate,
            std::make_unique<CDicomDateCell>(study.date.value_or(""), study.time.value_or("")));
    AddTextCell(*row, kAccession, study.accession);
    AddTextCell(*row, kDescription, study.description);
    AddTextCell(*row, kModality, study.modality);
    row->SetCell(kImages, std::make_unique<CGridNumberCell>(study.images));
    auto ref = std::make_unique<CStudyFileList>();
    ref->m_text = study.files;
    row->SetStudyRef(std::move(ref));
    return row;
}

} // namespace

BOOL LoadDicomDirStudies(CGridRowList& rows)
{
    return LoadDicomDirStudies(rows, GetProgramPath());
}

BOOL LoadDicomDirStudies(CGridRowList& rows, const std::string& programPath)
{
    rows.DeleteAllRows();
    std::vector<CDicomDirStudy> studies;
    // FALSE does not end the load: whatever was collected still becomes rows, so a caller must not
    // take FALSE to mean an empty list.
    const BOOL complete = ReadDicomDirStudies(studies, programPath);
    for (const CDicomDirStudy& study : studies)
        rows.AddRow(MakeRow(study));
    return complete;
}
