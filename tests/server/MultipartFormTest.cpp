/*
 * Assembles a multipart form body from two text fields and a binary file part, then compares it
 * byte for byte with the expected text. The text parts are built as a string and copied to a heap
 * buffer, which the binary append extends; the closing boundary comes last.
 */
#include "server/MultipartForm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{

// The leading line break belongs to the separator, so a part's data needs no ending of its own.
const std::string kSeparator = std::string("\r\n--") + kFormBoundary;

TEST(MultipartForm, BodyWithATextFieldAndAFilePartReadsByteForByte)
{
    EXPECT_EQ(std::strlen(kFormBoundary), 56u);
    EXPECT_EQ(MakeFormSeparator(), kSeparator);
    std::string text = AppendFormTextField("", kSeparator, "cStudy", "key\r\n1", nullptr);
    text = AppendFormTextField(text, kSeparator, "impression", "<p>", "impression.htm");
    DWORD length = static_cast<DWORD>(text.size());
    // Allocated with malloc because the pointer that the append hands back is released with
    // std::free.
    auto* body = static_cast<BYTE*>(std::malloc(length));
    std::memcpy(body, text.data(), length);
    // The zero byte shows that the given length of 4 counts, not a string end.
    const char data[] = { 'D', '\0', 'I', 'C' };
    body = AppendFormBinaryPart(
        body, &length, kSeparator, "cFile", "application/dcm", data, 4, "SC.1.2.dcm");
    std::string closing = MakeFormClosing(kSeparator);
    std::string all(reinterpret_cast<char*>(body), length);
    all += closing;
    std::free(body);

    const std::string b = kFormBoundary;
    const std::string expected = "\r\n--" + b
        + "\r\nContent-Disposition: form-data; name=\"cStudy\"\r\n"
          "Content-Type: text/plain\r\n\r\nkey\r\n1"
          "\r\n--"
        + b
        + "\r\nContent-Disposition: form-data; name=\"impression\"; "
          "filename=\"impression.htm\"\r\nContent-Type: text/plain\r\n\r\n<p>"
          "\r\n--"
        + b
        + "\r\nContent-Disposition: form-data; name=\"cFile\"; "
          "filename=\"SC.1.2.dcm\"\r\nContent-Type: application/dcm\r\n\r\n"
        + std::string(data, 4) + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(all, expected);
}

TEST(MultipartForm, NullBodyStaysNull)
{
    // With no body to extend, the length must also stay as it was.
    DWORD length = 5;
    EXPECT_EQ(
        AppendFormBinaryPart(nullptr, &length, kSeparator, "x", "t", "abc", 3, nullptr), nullptr);
    EXPECT_EQ(length, 5u);
}

} // namespace
