// The framework's exception base and the exception with a numeric code that the request and
// cache code throw (as a pointer to a new object; the catcher deletes it with Delete).
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CException
{
public:
    virtual ~CException() = default;
    // Copies the error text (cut to size - 1 bytes and NUL-ended) and the help context.
    virtual BOOL GetErrorMessage(LPSTR buffer, UINT size, UINT* helpContext = nullptr) const;
    // Shows the error text in a message box; returns the box's result.
    virtual int ReportError(UINT flags = MB_OK) const;
    void Delete() { delete this; }
};

class CMessageException : public CException
{
public:
    explicit CMessageException(DWORD code);
    // The help context receives the code; the text is the code in decimal.
    BOOL GetErrorMessage(LPSTR buffer, UINT size, UINT* helpContext = nullptr) const override;
    DWORD Code() const { return m_code; }
    const std::string& Text() const { return m_text; }

private:
    DWORD m_code;
    std::string m_text;
};
