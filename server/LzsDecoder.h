// The stream decompressor of compressed image-stream sections: a filter in front of a sink.
// A stream that begins with "LZS" carries a 16-bit window size and then packets (literal
// runs and back-references into the window); any other stream passes through unchanged.
#pragma once

#include "platform/WinTypes.h"
#include "server/StreamSink.h"

#include <memory>

class CLzsDecoder : public CStreamSink
{
public:
    explicit CLzsDecoder(CStreamSink* sink)
        : m_sink(sink)
    {
    }

    void Begin() override;
    BOOL Write(const BYTE* data, DWORD length) override;
    BOOL End() override;

    BOOL IsFailed() const { return m_failed ? TRUE : FALSE; }
    BOOL IsPassThrough() const { return m_state == kPassThrough ? TRUE : FALSE; }

private:
    enum State {
        kMagic,
        kWindowSize,
        kPacketHeader,
        kDistance,
        kLiteral,
        kPassThrough,
    };

    void StoreByte(BYTE value);
    void FlushWindow();
    // Consumes one byte of a two-byte little-endian field; true once both are in.
    bool TakeWordByte(BYTE value);

    WORD m_windowSize = 0;
    WORD m_allocatedSize = 0;
    std::unique_ptr<BYTE[]> m_window;
    DWORD m_position = 0;
    DWORD m_fill = 0;
    DWORD m_headerBytes = 0; // bytes of the current two-byte field read so far
    short m_count = 0; // bytes left in the current literal run
    short m_copyLength = 0;
    WORD m_word = 0;
    DWORD m_flushMark = 0;
    DWORD m_magicPosition = 0;
    State m_state = kMagic;
    bool m_failed = false;
    CStreamSink* m_sink;
};
