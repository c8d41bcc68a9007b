// The pixel object: decoded samples of one frame, kept in a cache block that is mapped
// only while somebody holds the object's data lock.
#pragma once

#include "base/RefCounted.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CCacheBlock;
class CDcvImage;
class CImageTile;
class CTileRaster;
class CDibSurface;

// Bracket around every access to the samples: Lock maps the buffer, Unlock lets it go.
class IDataLock
{
public:
    virtual int Lock() = 0;
    virtual void Unlock() = 0;

protected:
    ~IDataLock() = default;
};

class CScopedDataLock
{
public:
    explicit CScopedDataLock(IDataLock* lock)
        : m_lock(lock)
    {
        if (m_lock)
            m_lock->Lock();
    }
    ~CScopedDataLock()
    {
        if (m_lock)
            m_lock->Unlock();
    }
    CScopedDataLock(const CScopedDataLock&) = delete;
    CScopedDataLock& operator=(const CScopedDataLock&) = delete;

private:
    IDataLock* m_lock;
};

class CDicomImage : public IDataLock, public CRefCounted<CDicomImage>
{
public:
    static constexpr const char* kClassName = "CDicomImage";
    static constexpr UINT kSchema = 0xffff;

    static CDicomImage* CreateObject();
    CDicomImage();
    virtual ~CDicomImage();
    CDicomImage(const CDicomImage&) = delete;
    CDicomImage& operator=(const CDicomImage&) = delete;

    // The three pixel-format classes answer with the base class's runtime class.
    const char* GetRuntimeClassName() const { return kClassName; }

    // Reference count: 1 after construction; the release that reaches 0 deletes.
    LONG GetRefCount() const { return RefCount(); }

    // Format-dependent operations, answered by CMonoImage8, CMonoImage16 and CColorImage.
    virtual BOOL SetGeometry(int width, int height);
    virtual int SetGeometryBytes(int width, int height);
    virtual BYTE* CopyRow(int x, int y, int count, BYTE* destination);
    virtual BYTE* GetPixelAddress(int x, int y);
    virtual int GetSampleKind() const;
    virtual int GetBytesPerPixel() const;
    virtual void GetValueRange(int& smallest, int& largest);
    virtual double GetRectMean(int x0, int y0, int x1, int y1);
    virtual double GetEllipseMean(int cx, int cy, int rx, int ry);
    virtual double GetValue(int x, int y);

    // Drawing into an off-screen surface through a window table (8-bit entries indexed by
    // the sample value; 65,536 entries for 16-bit samples).
    virtual BOOL Draw(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CDibSurface* surface, int mode, const BYTE* table);
    virtual BOOL DrawAveraged(int x0, int y0, int dstW, int dstH, const RECT& rect,
        CImageTile* tile, CDibSurface** surfaceSlot, CTileRaster* raster);
    virtual BOOL DrawRaster(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CTileRaster* raster, CDibSurface* surface, const BYTE* table);

    // IDataLock: safe when several threads hold the object at once (a raster job and the
    // user-interface thread); returns the new lock count.
    int Lock() override;
    void Unlock() override;

    void SetPixelBuffer(CCacheBlock* block);
    CCacheBlock* GetPixelBuffer() const;
    void SetSampleStride(int stride);
    void SetBitsUsed(int bits);
    void SetSignificantBits(int bits) { m_significantBits = bits; }
    int GetSignificantBits() const { return m_significantBits; }
    void SetOwner(CDcvImage* owner, int valueBits, int shift);
    CDcvImage* GetOwner() const { return m_owner; }
    int GetValueBits() const { return m_valueBits; }
    int GetShift() const { return m_shift; }

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBufferSize() const { return m_bufferSize; }
    BYTE* GetData() const { return m_data; }
    int GetLockCount() const { return m_lockCount; }
    DWORD GetWriteOffset() const;

    // Progress of raw pixels streamed into the buffer (bytes taken, bytes in all): written by
    // the download and decode workers, read by the interface thread to tell a whole frame.
    std::atomic<int> m_progress1 { 0 };
    std::atomic<int> m_progress2 { 0 };
    // All the frame's bytes are there: some arrived, as many as it has in all. An object made
    // for pixels still to come counts 0 of 0, and holds nothing yet.
    bool HasAllBytes() const
    {
        const int arrived = m_progress1;
        return arrived > 0 && arrived == m_progress2;
    }

    // Sample writers of the loader; each holds the lock for its whole run.
    void PutByte(BYTE value);
    void PutBytes(const BYTE* bytes, int count);
    void PutLowBytes(const WORD* words, int count);
    void PutWords(const WORD* words, int count);

    // New table of 2^(value bits) entries, freed with free(); null when it cannot be made.
    DWORD* BuildHistogram(int& first, int& last, int& total);
    void ClampLeadingSamples();

protected:
    // Sets width, height and the buffer size for bytesPerPixel; false for sizes that do not fit.
    bool StoreGeometry(int width, int height, int bytesPerPixel);
    // Total and count of grey values (or channel totals for colour) over one row's columns.
    virtual void AddRowTotals(
        int y, int xFirst, int xLast, std::int64_t totals[3], std::int64_t& count);
    double MeanFromTotals(const std::int64_t totals[3], std::int64_t count) const;
    // The shared procedures behind the pixel-format classes' overrides.
    double RectMean(int x0, int y0, int x1, int y1);
    double EllipseMean(int cx, int cy, int rx, int ry);
    BYTE* PixelAddress(int x, int y, int bytesPerPixel) const;
    BYTE* CopyRowOf(int x, int y, int count, BYTE* destination);

    CDcvImage* m_owner = nullptr;
    int m_significantBits = 0;
    BYTE* m_data = nullptr;
    CCacheBlock* m_pixelBuffer = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_bufferSize = 0;
    int m_valueBits = 0;
    int m_shift = 0;
    BYTE* m_end = nullptr;
    int m_lockCount = 0;
    DWORD m_writeOffset = 0;
    BYTE* m_write = nullptr;
    int m_sampleStride = 1;

private:
    void WriteSamples(const void* samples, int count, int sampleBytes, bool lowBytes);

    // The block the first lock mapped, unlocked by the last unlock; and one swapped out while
    // locked, released then.
    CCacheBlock* m_mappedBuffer = nullptr;
    CCacheBlock* m_retiredBuffer = nullptr;
    mutable std::mutex m_lockGuard;
};
