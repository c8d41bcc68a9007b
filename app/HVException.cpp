/*
 * Fills an exception's fixed text buffer and its code; a new object starts with a stock text and
 * code 1, and either formatting method replaces both.
 */
#include "app/HVException.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

HVException::HVException()
    : m_code(1)
{
    std::strcpy(m_text, "HV Exception");
}

void HVException::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_text, sizeof m_text, format, args);
    va_end(args);
    m_code = 1;
}

void HVException::FormatWithCode(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_text, sizeof m_text, format, args);
    va_end(args);
    m_code = code;
}
