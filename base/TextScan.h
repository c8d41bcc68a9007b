// Cursor routines over NUL-ended, line- and blank-separated text (image states, annotation
// records, text commands, study descriptors). Each takes a position and returns a new one;
// null stands for the end of the text, and null in gives null out.
// White space is blank, tab, CR and LF.
#pragma once

#include <string>
#include <string_view>

const char* SkipWhiteSpace(const char* position);
const char* SkipBlanks(const char* position); // blanks and tabs only
// To the next line end, then past all white space (so empty lines are skipped).
const char* SkipToNextLine(const char* position);
// To the next white space, then past all of it, line ends included.
const char* SkipToNextToken(const char* position);
// To the next white space, then past blanks and tabs; null when that is a line end or the end.
const char* SkipToNextTokenOnLine(const char* position);
// Past white space and every line starting with '#'.
const char* SkipCommentLines(const char* position);

std::string ReadLineText(const char* position); // up to CR, LF or NUL
std::string ReadToken(const char* position); // up to blank, tab, CR, LF or NUL
// The line cut at its first '#' and trimmed of space at both ends.
std::string ReadLineWithoutComment(const char* position);

// The value of the first line of the form '#', optional blanks, key, ':', value. `next`, when
// given, receives the first byte of the following non-empty line (null at the end), from which
// a further search finds the next line with the same key. Empty when there is none.
std::string FindStudyHeaderValue(
    const char* text, std::string_view key, const char** next = nullptr);
