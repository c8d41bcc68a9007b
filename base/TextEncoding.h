// Bytes inside text: form encoding (request bodies, free texts inside state texts), the binary
// text encoding (dictation sound carried as printable text) and hexadecimal digits.
#pragma once

#include "platform/HexDigits.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <string>
#include <string_view>

// Letters, digits and '.' stay; a blank becomes '+'; every other byte '%' and two lower-case
// hex digits. The destination holds 3 bytes per source byte plus 1.
void UrlEncode(const char* source, char* destination);
std::string UrlEncode(std::string_view source);

// Reverses UrlEncode; an encoded CR, LF, CR LF or LF CR becomes one CR LF. A '%' that starts no
// escape is kept with what follows. The destination holds as many bytes as the source with
// its NUL (the result is never longer).
void UrlDecode(const char* source, char* destination);
std::string UrlDecode(std::string_view source);

// Four characters '@'..0x7F per three bytes, then one count character. The destination holds
// 4 * ceil(count / 3) + 2 bytes. Returns the characters written without the NUL.
int EncodeBinaryText(const BYTE* data, std::size_t count, char* destination);
std::string EncodeBinaryText(const BYTE* data, std::size_t count);
// The destination holds 3 bytes per 4 characters. Returns the bytes the text stands for.
int DecodeBinaryText(const char* text, std::size_t count, BYTE* destination);
std::string DecodeBinaryText(std::string_view text);

char HexDigitChar(int value); // lower-case digit of the low four bits
// Every hex digit of the text in turn, anything else passed over; 0 without digits.
DWORD ParseHexNumber(const char* text);
