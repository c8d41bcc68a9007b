// State-text tokens: the compact text in which view states, annotation records, layouts and
// peer messages are kept. Tokens stand one after another with no other separator:
//   integer "%d "    unsigned "%lu "    real "%f "    flag 'y'/'n'    character    string "<len>
//   <bytes>"
// Numbers are always written and read with a full stop, whatever the locale.
// Readers take a cursor into a NUL-ended text, advance it and never step over the NUL.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <string>
#include <string_view>

// Writers to a growing text.
void AppendIntToken(std::string& text, int value);
void AppendULongToken(std::string& text, ULONG value);
void AppendDoubleToken(std::string& text, double value);
void AppendBoolToken(std::string& text, BOOL value);
void AppendStringToken(std::string& text, std::string_view value);

// Writers to a buffer the caller sized with the length routines below. Each writes its token
// and a NUL, and leaves the position on that NUL; a null position writes nothing.
void WriteIntToken(char*& position, int value);
void WriteStringToken(char*& position, std::string_view value);
void WriteCharToken(char*& position, char value);
std::size_t IntTokenLength(int value);
std::size_t StringTokenLength(std::string_view value);

// Readers. On failure the cursor stays where the reader stopped (see each); a null cursor fails.
BOOL ParseIntToken(const char*& cursor, int& value);
BOOL ParseUIntToken(const char*& cursor, ULONG& value);
BOOL ReadCharToken(const char*& cursor, char& value);
BOOL ParseBoolToken(const char*& cursor, BOOL& value);
BOOL ParseStringToken(const char*& cursor, std::string& value);
// The bytes up to the next LF (a CR before it stays); false at the final NUL or for null.
BOOL ReadNextLine(const char*& cursor, std::string& line);
BOOL IsEmptyText(const char* text);
