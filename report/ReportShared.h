#pragma once

// What the cuts of report/Report*.cpp share: the interpretation field access and the state tables.

#include "base/DicomTextForms.h"
#include "report/Report.h"

#include <cstdlib>

namespace report_shared
{

inline constexpr int kStatusCodes[] = { 0, 20, 50, 60, 80, 100 };

inline constexpr int kChecksumLength = 10;

// An interpretation's field; `missing` when the report has no such interpretation.
template <class T>
T FieldOf(const CReport& report, int index, T CReportInterpretation::*field, T missing = T())
{
    const CReportInterpretation* interpretation = report.FindInterpretation(index);
    return interpretation ? interpretation->*field : missing;
}

// Changes an interpretation, made first when the report has none of that index.
template <class Change> void ChangeInterpretation(CReport& report, int index, Change change)
{
    if (CReportInterpretation* interpretation = report.GetInterpretation(index, TRUE))
        change(*interpretation);
}

inline std::string PersonDisplayName(const std::string& name)
{
    if (name.empty())
        return {};
    char* formatted = FormatPersonName(name.c_str());
    std::string result = formatted ? formatted : "";
    std::free(formatted);
    return result;
}

} // namespace report_shared
