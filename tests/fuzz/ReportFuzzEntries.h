// Fuzz entry for the report's texts: any bytes as a server answer, an upload answer and a wave
// image. The report then writes its line form (the local report file), which must read back
// into a report that writes the same text, names aside, and then settles. The seed corpus
// replays through the same code.
#pragma once

#include "report/Report.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz
{

// A report without study: it names no working file and asks no one.
inline CReport* NewLooseReport()
{
    return new CReport(nullptr);
}

// The line form read back as the local report merge reads it: rich texts travel under the
// plain keys and come back through the checksum test.
inline std::string ReadBackLineForm(const std::string& lines)
{
    CReport* report = NewLooseReport();
    report->ParseServerReport(lines.c_str(), TRUE);
    report->CheckTextChecksums();
    std::string written = report->BuildUploadForm(TRUE, 0, nullptr, nullptr);
    report->Release();
    return written;
}

// The line form without its name lines: it carries display names, and a name given as it
// stands (a collaborator's) may be formatted once more when read back.
inline std::string WithoutNameLines(const std::string& lines)
{
    std::string kept;
    std::size_t from = 0;
    while (from < lines.size()) {
        std::size_t end = lines.find('\n', from);
        end = end == std::string::npos ? lines.size() : end + 1;
        const std::string line = lines.substr(from, end - from);
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const bool name = key.size() >= 6
            && (key.compare(key.size() - 6, 6, "author") == 0
                || (key.size() >= 8 && key.compare(key.size() - 8, 8, "approver") == 0));
        if (!name)
            kept += line;
        from = end;
    }
    return kept;
}

// 0 when the bytes were taken; stops the process on a fault.
inline int ReadReportTexts(const uint8_t* data, size_t size)
{
    const long long wave = CReport::GetWaveDataSize(data, size);
    if (wave < -1 || (wave >= 0 && static_cast<unsigned long long>(wave) > size))
        std::abort();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CReport* report = NewLooseReport();
    report->ParseServerReport(text.c_str(), FALSE);
    if (report->GetInterpretationCount() < 1)
        std::abort();
    if (report->ParseDictationEntry(text, 0) != (CReport::CountAnswerUids(text) > 0))
        std::abort();
    const std::string lines = report->BuildUploadForm(TRUE, 0, nullptr, nullptr);
    report->Release();
    const std::string again = ReadBackLineForm(lines);
    if (WithoutNameLines(again) != WithoutNameLines(lines) || ReadBackLineForm(again) != again)
        std::abort();
    return 0;
}

} // namespace fuzz
