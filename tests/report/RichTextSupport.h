// Shared helpers of the rich text tests: the formats at a position of a control, fixtures.
#pragma once

#include "report/RichEditCtrlEx.h"
#include "support/TestPaths.h"

#include <fstream>
#include <iterator>
#include <string>

namespace richtext
{

inline CHARFORMAT CharAt(CRichEditCtrlEx& control, long position)
{
    CHARFORMAT format;
    control.SetSel(position, position + 1);
    control.GetSelectionCharFormat(format);
    return format;
}

inline PARAFORMAT2 ParaAt(CRichEditCtrlEx& control, long position)
{
    PARAFORMAT2 format;
    control.SetSel(position, position);
    control.GetParaFormat(format);
    return format;
}

inline std::string Face(const CHARFORMAT& format)
{
    return format.szFaceName;
}

inline std::string ReadFixture(const char* name)
{
    std::string path = TestDataDir();
    path.append("/rtf/").append(name);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The tags of a run in the control's default formats around its content, as the report HTML
// of a document with one such run has them twice (root and run).
inline std::string DefaultTags(const std::string& content)
{
    const std::string open = "\r\n<p startindent=0 offset=0 rightindent=0>\r\n"
                             "\r\n<div style=text-align:left>"
                             "<font face=\"Arial\" charset=#00 pitch=#22>"
                             "<font size=2 points=200><font color=#000000>";
    const std::string close = "</font></font></font></div>\r\n\r\n</p>\r\n";
    return open + content + close;
}

} // namespace richtext
