// One decoding pass of a JPEG transfer over the bytes present so far: libjpeg in
// buffered-image mode behind a suspending source of our own, so that a progressive stream
// shows the scans that have arrived. Errors of the library come back as its message code;
// nothing is written past the end of the output area.
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <memory>

class CJpegStreamDecoder
{
public:
    enum State { kReadHeader = 0, kStartDecompress = 1, kOutputPasses = 2, kFinish = 3, kDone = 4 };
    // Failures that are not the library's own message codes.
    static constexpr int kOtherFailure = -222;
    // Message code of a failed row allocation.
    static constexpr int kNoMemory = 54;

    CJpegStreamDecoder();
    ~CJpegStreamDecoder();
    CJpegStreamDecoder(const CJpegStreamDecoder&) = delete;
    CJpegStreamDecoder& operator=(const CJpegStreamDecoder&) = delete;

    // Called once the output size is known, before any row is written.
    void SetGeometryCallback(std::function<void(int width, int height)> callback)
    {
        m_onGeometry = std::move(callback);
    }

    // Decodes data[0, present) from its first byte into [out, out + outSize). False on a
    // failure (ErrorCode says which); true when the pass ended, complete or waiting for data.
    // `whole`: no more bytes will come, so a stream that still waits for data, or whose coded
    // data broke off, lost part of its picture and fails too (with the library's warning code).
    bool Decode(const BYTE* data, DWORD present, BYTE* out, DWORD outSize, bool whole = false);

    int GetState() const { return m_state; }
    int ErrorCode() const { return m_error; }
    // Compressed bytes the decoder was given while it produced output.
    DWORD InputReported() const { return m_reported; }
    // Output bytes written in the last output pass.
    DWORD OutputWritten() const { return m_written; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Components() const { return m_components; }

private:
    struct Impl;
    bool Step();
    void AppendRow(const BYTE* row, DWORD size);

    std::unique_ptr<Impl> m_impl;
    std::function<void(int, int)> m_onGeometry;
    int m_state = kReadHeader;
    int m_passState = 0;
    int m_lastScan = -1;
    int m_error = 0;
    DWORD m_reported = 0;
    DWORD m_written = 0;
    int m_width = 0;
    int m_height = 0;
    int m_components = 0;
    BYTE* m_outStart = nullptr;
    BYTE* m_outWrite = nullptr;
    BYTE* m_outEnd = nullptr;
};
