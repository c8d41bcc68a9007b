// The token stream that large collaboration texts travel in: the input in chunks of 10000
// bytes, each encoded alone as literal runs (0x00, 16-bit count, bytes) and back references
// (length 3 to 254, 16-bit distance within the chunk), little-endian. Every member decodes what
// any member encodes, so the encoder's choices are part of the format.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <vector>

class CByteBuffer;

constexpr std::size_t kCompressChunk = 10000;
constexpr BYTE kLiteralToken = 0x00;
constexpr std::size_t kMinReference = 3;
constexpr std::size_t kMaxReference = 254;

// Encodes the input into the buffer (reset first). Always 1: the buffer's failure mark says
// whether the output is complete.
int CompressPayload(const BYTE* input, std::size_t length, CByteBuffer& output);

// Decodes a token stream; false for a stream that breaks the format (a token 1, 2 or 255, a
// count or reference that runs past the input or before its chunk, a chunk over 10000 bytes,
// a literal run of no bytes) or whose output would exceed maxOutput. The output then holds
// nothing.
bool DecompressPayload(
    const BYTE* stream, std::size_t length, std::vector<BYTE>& output, std::size_t maxOutput);
