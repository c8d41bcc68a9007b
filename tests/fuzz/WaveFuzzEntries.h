// Fuzz entry for dictation files, which come from the server and from local files: any bytes
// as a wave file. A file that opens must keep every read and seek within its data, return whole
// blocks only and decode without fault. A broken promise stops the process (a finding).
#pragma once

#include "report/audio/WaveCodec.h"
#include "report/audio/WaveFile.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fuzz
{

// 0 when the bytes open as a sound, -1 when they are refused.
inline int ReadWaveFile(const uint8_t* data, size_t size)
{
    static const std::string path = ScratchPath("wave.wav").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CWaveFile file;
    if (!file.Open(path))
        return -1;
    const WAVEFORMATEX* format = file.GetFormat().Get();
    if (!format || !IsDictationFormat(*format) || file.GetLength() > size)
        std::abort();
    const DWORD block = format->nBlockAlign;
    std::vector<BYTE> buffer(4096);
    CWaveCodec codec;
    if (!codec.Open(*format))
        std::abort();
    std::vector<std::int16_t> pcm;
    DWORD total = 0;
    for (;;) {
        const DWORD got = file.ReadBlocks(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got % block != 0 || file.GetPosition() > file.GetLength())
            std::abort();
        if (got == 0)
            break;
        total += got;
        pcm.clear();
        codec.Decode(buffer.data(), got / codec.BlockBytes(), pcm);
    }
    if (total != file.AlignToBlock(file.GetLength()))
        std::abort();
    for (std::int64_t ms : { std::int64_t(0), std::int64_t(-1), std::int64_t(INT32_MAX),
             std::int64_t(INT32_MIN), std::int64_t(1000) })
        for (int origin : { 0, 1, 2 }) {
            file.SeekMs(ms, origin);
            if (file.GetPosition() > file.GetLength() || file.GetPosition() % block != 0)
                std::abort();
        }
    file.GetLengthMs();
    file.GetPositionMs();
    return 0;
}

} // namespace fuzz
