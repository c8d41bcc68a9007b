// Decoder of the compressed transfer kind 2: a JPEG 2000 codestream in layer-progressive
// order, so that any leading part of it decodes to a whole frame of lower quality. Decodes
// the bytes present into a frame buffer of a known size.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CJpeg2000Decoder
{
public:
    // Decodes data[0, length) into out: one byte per sample up to 8 bits of precision, else
    // two bytes (little-endian); components interleaved. False with an error text when the
    // bytes do not decode or the frame does not fit into outSize bytes. layers > 0 decodes only
    // the first quality layers of a leading part: a layer cut short would spoil the frame
    // rather than improve it. layers 0 decodes every layer: of the whole stream when `whole`
    // (one that ends before its last packet fails), else of a leading part that its request
    // took up to a length of its own, as far as the part goes.
    bool Decode(const BYTE* data, DWORD length, BYTE* out, DWORD outSize, int layers = 0,
        bool whole = true);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Components() const { return m_components; }
    int Precision() const { return m_precision; }
    bool IsSigned() const { return m_signed; }
    // Bytes written by the last successful decode.
    DWORD OutputSize() const { return m_outputSize; }
    const std::string& GetError() const { return m_error; }

private:
    int m_width = 0;
    int m_height = 0;
    int m_components = 0;
    int m_precision = 0;
    bool m_signed = false;
    DWORD m_outputSize = 0;
    std::string m_error;
};
