/*
 * Gives exceptions their error text: the base has none and answers FALSE with an empty buffer, the
 * coded exception answers with its number, and ReportError shows whichever text the virtual call
 * yields.
 */
#include "app/MessageException.h"

#include "app/AppDialogs.h"

#include <algorithm>
#include <cstring>

BOOL CException::GetErrorMessage(LPSTR buffer, UINT size, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (buffer && size > 0)
        buffer[0] = '\0';
    return FALSE;
}

int CException::ReportError(UINT flags) const
{
    char text[512];
    if (!GetErrorMessage(text, sizeof text))
        std::strcpy(text, "No error message is available.");
    return AppDialogs().MessageBoxOwned(nullptr, text, std::string(), flags);
}

CMessageException::CMessageException(DWORD code)
    : m_code(code)
    , m_text(std::to_string(code))
{
}

BOOL CMessageException::GetErrorMessage(LPSTR buffer, UINT size, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = m_code;
    // The help context is already filled, so a caller may pass no buffer.
    if (size == 0 || !buffer)
        return TRUE;
    // Leaves room for the NUL: code 1234 with size 3 gives "12".
    size_t n = std::min<size_t>(m_text.size(), size - 1);
    std::memcpy(buffer, m_text.data(), n);
    buffer[n] = '\0';
    return TRUE;
}
