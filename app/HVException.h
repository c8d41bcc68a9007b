// The exception that the reading of reports kept in DICOM objects throws.
#pragma once

class HVException
{
public:
    static constexpr int kTextSize = 1024;

    HVException();

    // printf-style; the text is cut at 1023 characters. Format sets the code to 1.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatWithCode(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    char m_text[kTextSize];
    int m_code;
};
