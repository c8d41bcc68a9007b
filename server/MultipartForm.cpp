/*
 * Builds multipart bodies by plain concatenation. Each part opens with the separator, whose
 * leading line break also ends the bytes before it, so parts can follow one another with no step
 * between them. Text parts extend a string and data parts a heap block. The caller finishes the
 * body by adding the closing made from the same separator.
 */
#include "server/MultipartForm.h"

#include "platform/LargeBlock.h"

#include <cstdlib>
#include <cstring>
#include <limits>

std::string MakeFormPartHeader(const std::string& separator, const char* fieldName,
    const char* contentType, const char* fileName)
{
    std::string header = separator + "\r\nContent-Disposition: form-data; name=\"";
    header += fieldName ? fieldName : "";
    header += '"';
    if (fileName) {
        header += "; filename=\"";
        header += fileName;
        header += '"';
    }
    header += "\r\nContent-Type: ";
    header += contentType ? contentType : "";
    header += "\r\n\r\n";
    return header;
}

std::string MakeFormSeparator(const char* boundary)
{
    // For the boundary "abc" this gives "\r\n--abc", and the closing made from it is
    // "\r\n--abc--\r\n".
    return std::string("\r\n--") + (boundary ? boundary : "");
}

std::string MakeFormClosing(const std::string& separator)
{
    return separator + "--\r\n";
}

std::string AppendFormTextField(const std::string& body, const std::string& separator,
    const char* fieldName, const std::string& content, const char* fileName)
{
    return body + MakeFormPartHeader(separator, fieldName, "text/plain", fileName) + content;
}

BYTE* AppendFormBinaryPart(BYTE* body, DWORD* bodyLength, const std::string& separator,
    const char* fieldName, const char* contentType, const void* data, DWORD dataLength,
    const char* fileName)
{
    if (!body || !bodyLength)
        return body;
    // A null data pointer still appends the part, with its header and no content.
    if (!data)
        dataLength = 0;
    std::string header = MakeFormPartHeader(separator, fieldName, contentType, fileName);
    // Summed in 64 bits: lengths of 0xFFFFFFF0 and 0x20 would wrap to 0x10 in a DWORD, and the
    // copies below would overrun the block.
    const unsigned long long total
        = static_cast<unsigned long long>(*bodyLength) + header.size() + dataLength;
    if (total > std::numeric_limits<DWORD>::max())
        return body;
    auto* grown = static_cast<BYTE*>(AllocLargeBlock(static_cast<size_t>(total)));
    if (!grown)
        return body;
    std::memcpy(grown, body, *bodyLength);
    std::memcpy(grown + *bodyLength, header.data(), header.size());
    if (dataLength)
        std::memcpy(grown + *bodyLength + header.size(), data, dataLength);
    // Freed only after its bytes are copied; the early returns above leave both the body and its
    // length untouched.
    std::free(body);
    *bodyLength = static_cast<DWORD>(total);
    return grown;
}
