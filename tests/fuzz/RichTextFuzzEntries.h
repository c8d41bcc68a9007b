// Fuzz entry for report texts from outside: any bytes read as RTF and as report HTML, written
// as RTF, plain text and report HTML. RTF our writer wrote must read back to the same RTF and
// plain text. A difference stops the process (a finding). Needs a QApplication.
#pragma once

#include "report/RichEditCtrlEx.h"
#include "report/RtfConverter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz
{

inline void CheckRtfRereads(CRichEditCtrlEx& control, const std::string& rtf)
{
    control.SetStreamedText(rtf);
    const std::string written = control.GetStreamedText(SF_RTF);
    const std::string plain = control.GetStreamedText(SF_TEXT);
    control.SetStreamedText(written);
    if (control.GetStreamedText(SF_RTF) != written || control.GetStreamedText(SF_TEXT) != plain)
        std::abort();
}

inline int ReadRichText(const uint8_t* data, size_t size)
{
    static CRichEditCtrlEx* control = new CRichEditCtrlEx;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The bytes as they come (plain text unless they begin like RTF), and as RTF.
    const std::string rtf = bytes.compare(0, 5, "{\\rtf") == 0 ? bytes : "{\\rtf1 " + bytes;
    for (const std::string* text : { &bytes, &rtf }) {
        if (auto converter = CRtfConverter::FromRtf(*text, control)) {
            converter->GetPlainText();
            converter->GetHtml();
            converter->GetHtml(); // a second time over the grouped tree
        }
        CheckRtfRereads(*control, *text);
    }
    if (auto converter = CRtfConverter::FromHtml(bytes, control)) {
        const std::string rtfOfHtml = converter->GetRtf();
        converter->GetPlainText();
        converter->GetHtml();
        CheckRtfRereads(*control, rtfOfHtml);
    }
    return 0;
}

} // namespace fuzz
