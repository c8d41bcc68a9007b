/*
 * Decompresses a byte stream as it arrives and passes the result to the sink. Write feeds the
 * bytes to a state machine that can stop after any byte and go on in the next call: magic text,
 * window size, then packets that are literal runs or copies from the window. Decoded bytes go
 * through StoreByte into a ring buffer, and FlushWindow hands on the part not yet written. End
 * tells whether the stream stopped at a valid point.
 */
#include "server/LzsDecoder.h"

#include <new>

namespace
{

constexpr BYTE kMagicText[3] = { 'L', 'Z', 'S' };

} // namespace

// The window buffer is kept for the next stream, which reallocates it only when it needs a larger
// one.
void CLzsDecoder::Begin()
{
    m_state = kMagic;
    m_magicPosition = 0;
    m_headerBytes = 0;
    m_failed = false;
    m_sink->Begin();
}

bool CLzsDecoder::TakeWordByte(BYTE value)
{
    if (m_headerBytes == 0) {
        m_word = value;
        m_headerBytes = 1;
        return false;
    }
    // The low byte comes first: 0x34 and then 0x12 give 0x1234.
    m_word = static_cast<WORD>(m_word | (value << 8));
    m_headerBytes = 0;
    return true;
}

void CLzsDecoder::StoreByte(BYTE value)
{
    m_window[m_position++] = value;
    if (m_fill < m_windowSize)
        ++m_fill;
    // At the end of the ring the unwritten part must go out before the position returns to 0,
    // because later bytes overwrite it.
    if (m_position == m_windowSize) {
        if (m_flushMark < m_windowSize)
            m_sink->Write(m_window.get() + m_flushMark, m_windowSize - m_flushMark);
        m_flushMark = 0;
        m_position = 0;
    }
}

void CLzsDecoder::FlushWindow()
{
    if (m_position > m_flushMark)
        m_sink->Write(m_window.get() + m_flushMark, m_position - m_flushMark);
    m_flushMark = m_position;
}

BOOL CLzsDecoder::Write(const BYTE* data, DWORD length)
{
    if (m_failed)
        return FALSE;
    if (length == 0)
        return TRUE;
    if (m_state == kPassThrough) {
        if (!m_sink->Write(data, length))
            m_failed = true;
        return m_failed ? FALSE : TRUE;
    }
    for (DWORD i = 0; i < length; ++i) {
        const BYTE value = data[i];
        switch (m_state) {
        case kMagic:
            if (value == kMagicText[m_magicPosition]) {
                if (++m_magicPosition == 3) {
                    m_state = kWindowSize;
                    m_headerBytes = 0;
                }
                break;
            }
            // Not a compressed stream: what matched so far and the rest go through as they are.
            m_state = kPassThrough;
            // The matched bytes may have come in earlier calls, but they equal the magic text and
            // can be written from it. For "LZX", "LZ" goes out first, then the data from "X" on.
            if ((m_magicPosition && !m_sink->Write(kMagicText, m_magicPosition))
                || !m_sink->Write(data + i, length - i)) {
                m_failed = true;
                return FALSE;
            }
            return TRUE;
        case kWindowSize:
            if (!TakeWordByte(value))
                break;
            if (m_word == 0) {
                m_failed = true;
                return FALSE;
            }
            m_windowSize = m_word;
            if (m_allocatedSize < m_windowSize) {
                m_window.reset(new (std::nothrow) BYTE[m_windowSize]);
                if (!m_window) {
                    m_allocatedSize = 0;
                    m_failed = true;
                    return FALSE;
                }
                m_allocatedSize = m_windowSize;
            }
            m_position = 0;
            m_fill = 0;
            m_flushMark = 0;
            m_headerBytes = 0;
            m_state = kPacketHeader;
            break;
        case kPacketHeader: {
            if (!TakeWordByte(value))
                break;
            // The sign selects the packet: bytes FD FF read as -3 and announce three literals; 03
            // 00 read as 3, and a distance word follows.
            const short count = static_cast<short>(m_word);
            if (count == 0) {
                m_failed = true;
                return FALSE;
            }
            if (count < 0) {
                // -32768 has no positive short; its run length still fits the unsigned word.
                m_count = count;
                m_state = kLiteral;
            } else {
                m_copyLength = count;
                m_state = kDistance;
            }
            break;
        }
        case kDistance: {
            if (!TakeWordByte(value))
                break;
            const DWORD distance = m_word;
            // A copy may reach back only over bytes already decoded: after 3 bytes a distance of 4
            // fails.
            if (distance == 0 || distance > m_windowSize || distance > m_fill) {
                m_failed = true;
                return FALSE;
            }
            // Adding the window size keeps the unsigned difference from wrapping: position 2,
            // window 8 and distance 3 give index 7. Copying byte by byte lets a copy overlap
            // itself, so distance 1 with length 4 repeats the last byte four times.
            DWORD source = (m_position + m_windowSize - distance) % m_windowSize;
            for (short n = 0; n < m_copyLength; ++n) {
                const BYTE copied = m_window[source];
                source = source + 1 == m_windowSize ? 0 : source + 1;
                StoreByte(copied);
            }
            FlushWindow();
            m_state = kPacketHeader;
            break;
        }
        case kLiteral:
            StoreByte(value);
            // The count climbs from its negative start to 0, so -3 ends after three bytes.
            if (++m_count == 0) {
                FlushWindow();
                m_state = kPacketHeader;
            }
            break;
        case kPassThrough:
            break;
        }
    }
    // Literals of a run that continues in the next call are passed on now rather than held back.
    if (m_state == kLiteral || m_state == kPacketHeader || m_state == kDistance)
        FlushWindow();
    return TRUE;
}

BOOL CLzsDecoder::End()
{
    // A stream that ended inside the magic text, such as "LZ", was not compressed, and its bytes
    // are still owed to the sink.
    if (m_state == kMagic && m_magicPosition > 0 && !m_failed) {
        m_state = kPassThrough;
        if (!m_sink->Write(kMagicText, m_magicPosition))
            m_failed = true;
    }
    const bool between
        = m_state == kPassThrough || (m_state == kPacketHeader && m_headerBytes == 0);
    // An empty stream, a half-read word and an unfinished packet count as failures; the sink's End
    // still runs.
    if (!between)
        m_failed = true;
    const BOOL sinkResult = m_sink->End();
    return sinkResult && !m_failed ? TRUE : FALSE;
}
