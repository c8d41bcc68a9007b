// The request that brings one DICOM image into the data model. This holds the frame
// operations the loader calls back while it reads an object: a pixel object per frame,
// the sample sinks, the frame's measured range, signedness, stored bits and best windows.
#pragma once

#include "platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class CDicomDoc;
class CDicomFile;
class CDicomImage;
class CDcvImage;
class CDicomImageLoader;
struct CImageRecord;

// Width and centre of one best window.
struct CBestWindow {
    int32_t width = 0;
    int32_t centre = 0;
};
using CBestWindows = std::array<CBestWindow, 10>;

class CImageLoadTask {
public:
    // Load kinds: 0 the user's study, 1 prefetch check, 2 prefetch fetch.
    CImageLoadTask(CDicomDoc* document, int index, int loadFlags);
    virtual ~CImageLoadTask();
    CImageLoadTask(const CImageLoadTask&) = delete;
    CImageLoadTask& operator=(const CImageLoadTask&) = delete;

    int GetLoadKind() const { return m_loadKind; }
    void SetLoadKind(int kind) { m_loadKind = kind; }
    bool IsBackground() const { return m_loadKind != 0; }
    bool IsCancelled() const { return m_cancelled; }
    void SetCancelled(bool cancelled) { m_cancelled = cancelled; }

    CDicomImageLoader* GetLoader() const { return m_loader.get(); }
    void SetLoader(std::unique_ptr<CDicomImageLoader> loader);
    CDicomFile* GetCompanionFile() const { return m_companionFile.get(); }
    void SetCompanionFile(CDicomFile* file);

    // Frame operations, called by the loader while it walks the dataset.
    virtual void CreatePixelObjects(CImageRecord* record);
    virtual void ProcessData(CImageRecord* record);
    virtual void DeliverPixels(CImageRecord* record);
    virtual void PutPixelByte(BYTE value);
    virtual void PutPixelBytes(const BYTE* bytes, DWORD count);
    virtual void PutPixelWords(const WORD* words, DWORD count);
    virtual void FinishPixels();
    void FinishFrame();
    // The request base's once-per-request release of the download's resources.
    virtual void ReleaseResources();

    // Ten best windows from a histogram of n entries over the values lo..hi; entries of
    // negative values sit at n + value. The histogram is compressed in place.
    static CBestWindows ComputeWindows(uint32_t* histogram, int32_t lo, int32_t hi, uint32_t n);

    int GetFrameCount() const { return m_frameCount; }
    CDicomImage* GetFullImage() const { return m_fullImage; }

protected:
    bool IsCurrent() const;

    std::unique_ptr<CDicomImageLoader> m_loader;
    bool m_frameStarted = false;
    int m_frameCount = 0;
    std::unique_ptr<CDicomFile> m_companionFile;
    CDicomDoc* m_document = nullptr;
    int m_index = 0;
    std::string m_imageName;
    int m_loadKind = 0;
    bool m_cancelled = false;

    CDcvImage* m_image = nullptr;
    CDicomImage* m_fullImage = nullptr;

    // Sample statistics of the current frame.
    uint32_t m_unsignedMin = 0xFFFFFFFFu;
    uint32_t m_unsignedMax = 0;
    int32_t m_signedMin = INT32_MAX;
    int32_t m_signedMax = INT32_MIN;
    int m_sampleWidth = 0;

    uint16_t m_columns = 0;
    uint16_t m_rows = 0;
    uint16_t m_bitsStored = 0;
    int m_bytesPerPixel = 0;
    int m_samplesToSkip = 16;
    double m_rescaleIntercept = 0.0;
    double m_rescaleSlope = 1.0;
    BYTE* m_pixelData = nullptr;
    size_t m_frameSize = 0;
    int32_t m_colourKind = 1;
    int32_t m_invert = 0;
    uint16_t m_samplesPerPixel = 1;
    int32_t m_formatCode = 0;
    uint16_t m_pixelRepresentation = 0;
    std::string m_modality;
    std::vector<uint32_t> m_histogram;

private:
    void MeasureByte(BYTE value);
};
