// Text routines of the report editor: the plain text with its word and character counts, the
// word-count status text and the check text sent with report uploads.
#pragma once

#include <string>

// The report's plain text (through the report card when it exists), trimmed at both ends; the
// character count is taken before trimming.
std::string GetReportPlainText(const std::string& text, int* words, int* characters);
// "Words: %d  Chars: %d".
std::string FormatReportWordCount(const std::string& text);
// The n-character check text of a text; trailing blanks do not count.
std::string MakeTextChecksum(const std::string& text, int length);
