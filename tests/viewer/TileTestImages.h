// Pixel objects for tile tests and benchmarks: 16-bit grey images over a memory block.
#pragma once

#include "data/DicomImage.h"
#include "data/MonoImage16.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"

#include <cstdint>
#include <memory>

namespace tiletest
{

struct ReleaseImage {
    void operator()(CDicomImage* image) const { image->Release(); }
};
template <class T> using ImagePtr = std::unique_ptr<T, ReleaseImage>;

// A width x height ramp: sample (x, y) = (x * 7 + y * 13) mod 4096, 12 significant bits.
template <class T = CMonoImage16> ImagePtr<T> MakeRamp16(int width, int height, T* object = nullptr)
{
    ImagePtr<T> image(object ? object : new T);
    if (!image->SetGeometry(width, height))
        return nullptr;
    auto* block = new CCacheBlock(std::uint64_t(image->GetBufferSize()) + kCacheHeaderSize);
    image->SetPixelBuffer(block);
    block->Release();
    image->SetSampleStride(1);
    CScopedDataLock hold(image.get());
    auto* samples = reinterpret_cast<std::uint16_t*>(image->GetData());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples[size_t(y) * width + x] = std::uint16_t((x * 7 + y * 13) % 4096);
    return image;
}

} // namespace tiletest
