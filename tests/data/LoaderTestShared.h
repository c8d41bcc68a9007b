#pragma once

// What the loader's test files share: the recording task and the images they load.

#include "LoaderTestImages.h"
#include "data/DicomImageLoader.h"
#include "data/ImageLoadTask.h"

#include <gtest/gtest.h>

namespace loader_test_shared
{

// A task that records what the loader pushes into it, frame by frame, besides measuring it.
class CRecordingTask : public CImageLoadTask
{
public:
    CRecordingTask()
        : CImageLoadTask(nullptr, 0, 0)
    {
    }

    struct Frame {
        int32_t formatCode = 0;
        int32_t instanceNumber = 0;
        std::vector<uint8_t> bytes; // 8-bit samples
        std::vector<uint16_t> words; // 16-bit samples
    };
    std::vector<Frame> frames;
    int finishCalls = 0;
    int processCalls = 0;
    std::vector<const void*> byteSources; // where each run of samples came from

    void CreatePixelObjects(CImageRecord* record) override
    {
        frames.push_back(Frame { record->formatCode, record->instanceNumber, {}, {} });
        CImageLoadTask::CreatePixelObjects(record);
    }
    void PutPixelByte(BYTE value) override
    {
        frames.back().bytes.push_back(value);
        CImageLoadTask::PutPixelByte(value);
    }
    void PutPixelBytes(const BYTE* bytes, DWORD count) override
    {
        byteSources.push_back(bytes);
        frames.back().bytes.insert(frames.back().bytes.end(), bytes, bytes + count);
        CImageLoadTask::PutPixelBytes(bytes, count);
    }
    void PutPixelWords(const WORD* words, DWORD count) override
    {
        byteSources.push_back(words);
        frames.back().words.insert(frames.back().words.end(), words, words + count);
        CImageLoadTask::PutPixelWords(words, count);
    }
    void FinishPixels() override
    {
        ++finishCalls;
        CImageLoadTask::FinishPixels();
    }
    void ProcessData(CImageRecord*) override { ++processCalls; }
};

struct Loaded {
    std::unique_ptr<CRecordingTask> task;
    std::vector<uint8_t> bytes; // must outlive the loader's file
    int result = 0;
    CDicomImageLoader* loader = nullptr;
    const CImageRecord& record() const { return loader->GetRecord(); }
};

// Loads bytes through a task that owns the loader, as the image load task does; `shift`
// places them that many bytes into the loader's buffer.
inline std::unique_ptr<Loaded> LoadBytes(std::vector<uint8_t> bytes, size_t shift = 0)
{
    RegisterTestCodecs();
    auto loaded = std::make_unique<Loaded>();
    loaded->bytes = std::move(bytes);
    loaded->bytes.insert(loaded->bytes.begin(), shift, uint8_t(0));
    loaded->task = std::make_unique<CRecordingTask>();
    auto loader = std::make_unique<CDicomImageLoader>(
        loaded->bytes.data() + shift, DWORD(loaded->bytes.size() - shift), loaded->task.get());
    loaded->loader = loader.get();
    loaded->task->SetLoader(std::move(loader));
    loaded->result = loaded->loader->Load();
    return loaded;
}

inline std::unique_ptr<Loaded> LoadImage(const CTestImage& image, E_TransferSyntax xfer,
    const DcmRepresentationParameter* parameter = nullptr, size_t shift = 0)
{
    auto bytes = EncodeTestImage(image, xfer, parameter);
    EXPECT_FALSE(bytes.empty());
    return LoadBytes(std::move(bytes), shift);
}

inline CTestImage Grey16(
    uint16_t rows, uint16_t columns, const std::vector<uint16_t>& values, int frames = 0)
{
    CTestImage image;
    image.rows = rows;
    image.columns = columns;
    image.bitsAllocated = 16;
    image.bitsStored = 16;
    image.highBit = 15;
    image.frames = frames;
    image.pixels = WordsToBytes(values);
    return image;
}

inline CTestImage Grey8(
    uint16_t rows, uint16_t columns, const std::vector<uint16_t>& values, int frames = 0)
{
    CTestImage image;
    image.rows = rows;
    image.columns = columns;
    image.frames = frames;
    image.pixels.assign(values.begin(), values.end());
    return image;
}

// The image of a written lossless stream (its pixels are not used).
inline CTestImage GreyHeader(int precision, uint16_t rows, uint16_t columns, int frames = 0)
{
    CTestImage image;
    image.rows = rows;
    image.columns = columns;
    image.bitsAllocated = precision <= 8 ? 8 : 16;
    image.bitsStored = uint16_t(precision);
    image.highBit = uint16_t(precision - 1);
    image.frames = frames;
    return image;
}

} // namespace loader_test_shared
