// The three-operation byte sink through which streamed image data pass: the stream
// decompressor writes to one, and the stream's record reader is one.
#pragma once

#include "platform/WinTypes.h"

class CStreamSink
{
public:
    virtual ~CStreamSink() = default;
    virtual void Begin() = 0;
    // False when the sink refuses the bytes.
    virtual BOOL Write(const BYTE* data, DWORD length) = 0;
    // False when what the sink received does not end where it may end.
    virtual BOOL End() = 0;
};
