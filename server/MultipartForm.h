// Multipart form bodies of the uploads: one fixed boundary, parts appended one by one, the
// body ended by the closing delimiter. The request's header block announces the same boundary.
#pragma once

#include "platform/WinTypes.h"

#include <string>

constexpr char kFormBoundary[] = "672085527825IxliqnimHouwltGqwcxCfijpnwHunht?936528176587";

// "\r\n--" + boundary, and the separator + "--\r\n" that ends a body.
std::string MakeFormSeparator(const char* boundary = kFormBoundary);
std::string MakeFormClosing(const std::string& separator);

// The head of one part: separator, disposition line (with the file name when not null),
// content-type line and the empty line; the part's bytes follow it.
std::string MakeFormPartHeader(const std::string& separator, const char* fieldName,
    const char* contentType, const char* fileName);

// The body followed by one text part (content type "text/plain"); fileName may be null.
std::string AppendFormTextField(const std::string& body, const std::string& separator,
    const char* fieldName, const std::string& content, const char* fileName);

// Appends one data part to a heap body (malloc'ed): returns a new heap block holding the old
// body, the part header and the data, frees the old body and stores the new length. A null
// body returns null and changes nothing; when memory runs out, the old body comes back
// unchanged.
BYTE* AppendFormBinaryPart(BYTE* body, DWORD* bodyLength, const std::string& separator,
    const char* fieldName, const char* contentType, const void* data, DWORD dataLength,
    const char* fileName);
