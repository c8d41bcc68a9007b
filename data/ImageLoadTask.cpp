#include "data/ImageLoadTask.h"

#include "base/JobCounters.h"
#include "base/LockHolder.h"
#include "data/ColorImage.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomFile.h"
#include "data/DicomImageLoader.h"
#include "data/FilingTurns.h"
#include "data/ImageLoadJob.h"
#include "data/ImageReadJob.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "data/StudyHost.h"
#include "data/TransferKind.h"
#include "platform/MappedFile.h"
#include "platform/PrivateMessages.h"
#include "server/CacheBlock.h"
#include "server/CacheDownload.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/DicomImageRequest.h"
#include "server/DownloadFrameRequest.h"
#include "server/ImageDataRequest.h"
#include "server/ImageNotices.h"
#include "server/JobScheduler.h"
#include "server/JoinRunningRequest.h"
#include "server/PumpList.h"
#include "server/ServerHost.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>

namespace
{

constexpr uint32_t kWideHistogram = 65536;
constexpr uint32_t kNarrowHistogram = 256;

int32_t TruncateToInt32(double value)
{
    if (!(value > double(INT32_MIN)))
        return INT32_MIN;
    if (!(value < double(INT32_MAX)))
        return INT32_MAX;
    return int32_t(value);
}

// The record a frame waits to be filed with, without the lists that grow by one entry per
// frame read (ranges, windows, bits in use, the slice order): filing reads none of them, and
// the display set-up reads them from the loader's record when the pixels are handed over. A
// full copy per frame would hold memory growing with the square of the frames.
std::unique_ptr<CImageRecord> FilingCopy(CImageRecord& record)
{
    std::vector<uint16_t> bits;
    std::vector<int32_t> mins, maxs, serverMins, serverMaxs;
    std::vector<uint16_t> slices;
    std::string windows, levels;
    // The lists step aside for the copy and come back after it.
    auto exchange = [&] {
        bits.swap(record.actualBitsUsed);
        mins.swap(record.minValues);
        maxs.swap(record.maxValues);
        serverMins.swap(record.serverMinValues);
        serverMaxs.swap(record.serverMaxValues);
        slices.swap(record.sliceVector);
        windows.swap(record.bestWindow);
        levels.swap(record.bestLevel);
    };
    exchange();
    auto copy = std::make_unique<CImageRecord>(record);
    exchange();
    return copy;
}

// Starts the disk's write of a complete object's file; the bytes are safe from a killed
// process once written, this only hands them to the disk sooner.
void StartWriteBack(CCacheBlock* block)
{
    if (block && block->HasHeader() && !block->IsMemoryOnly())
        block->Flush();
}

} // namespace

CImageLoadTask::CImageLoadTask(CDicomDoc* document, int index, int loadFlags)
    : m_document(document)
    , m_index(index)
{
    m_studyGeneration = JobHost().StudyGeneration();
    SetLoadKind(loadFlags);
    Hold(TRUE);
}

CImageLoadTask::~CImageLoadTask()
{
    m_loader.reset();
    m_companionFile.reset();
    ReleaseFrame();
    ReleasePairs();
    for (CReadStep& step : m_readSteps)
        if (step.pixels)
            step.pixels->Release();
    for (CDcvImage* image : m_imagesAwaitingFile)
        image->Release();
    if (m_arrivalBlock)
        m_arrivalBlock->Release();
}

void CImageLoadTask::SetLoadKind(int kind)
{
    m_loadKind = kind;
    m_background = kind != 0 ? 1 : 0;
}

void CImageLoadTask::SetLoader(std::unique_ptr<CDicomImageLoader> loader)
{
    m_loader = std::move(loader);
}

void CImageLoadTask::AddNewFile(CDicomFile* file)
{
    m_loader = std::make_unique<CDicomImageLoader>(file, this);
    m_loader->SetOwnsFile(false);
    SetAddress("");
    m_startAddress.clear();
    m_baseAddress.clear();
    m_imageName.clear();
    DcmFileFormat* format = file ? file->GetFileFormat() : nullptr;
    OFString uid;
    if (format && format->getDataset()
        && format->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid).good())
        m_imageName = uid.c_str();
}

void CImageLoadTask::SetCompanionFile(CDicomFile* file)
{
    if (file != m_companionFile.get())
        m_companionFile.reset(file);
}

bool CImageLoadTask::IsCurrent() const
{
    return !IsCancelled() && m_studyGeneration == JobHost().StudyGeneration();
}

bool CImageLoadTask::ReportsProgress() const
{
    return !IsBackground() && m_studyGeneration == JobHost().StudyGeneration();
}

void CImageLoadTask::ReleasePairs()
{
    for (CProducedPair& pair : m_pairs) {
        if (pair.pixels)
            pair.pixels->Release();
        if (pair.image)
            pair.image->Release();
    }
    m_pairs.clear();
}

void CImageLoadTask::ReleaseFrame()
{
    // Whoever holds the frame's pixels may read them.
    ClearUnwrittenBuffer();
    if (m_pixelBlock) {
        m_pixelBlock->Release();
        m_pixelBlock = nullptr;
    }
    if (m_framePixels) {
        m_framePixels->Release();
        m_framePixels = nullptr;
    }
    if (m_frameImage) {
        m_frameImage->Release();
        m_frameImage = nullptr;
    }
}

CDcvImage* CImageLoadTask::FileLoadedImage(CImageRecord* record)
{
    // A task without a document (prefetch) files nothing.
    if (!m_document || IsBackground())
        return nullptr;
    return m_document->AddLoadedImage(m_imageName.c_str(), m_index, m_frameCount, 0, 0, record,
        m_studyGeneration, m_frameStarted ? TRUE : FALSE);
}

void CImageLoadTask::CreatePixelObjects(CImageRecord* record)
{
    if (!record || !IsCurrent())
        return;
    if (m_frameStarted)
        FinishFrame();
    m_frameStarted = true;
    ++m_frameCount;
    ReleaseFrame();

    CDicomImage* pixels = nullptr;
    switch (record->formatCode) {
    case kFormatGrey8:
        pixels = new CMonoImage8();
        m_bytesPerPixel = 1;
        break;
    case kFormatGrey12:
        pixels = new CMonoImage16();
        pixels->SetBitsUsed(12);
        m_bytesPerPixel = 2;
        break;
    case kFormatGrey16:
        pixels = new CMonoImage16();
        m_bytesPerPixel = 2;
        break;
    default:
        pixels = new CColorImage();
        m_bytesPerPixel = 3;
        break;
    }
    // The task keeps its own references to the frame's objects: the request base's image
    // and pixel references are released once, at the end of the first frame.
    m_framePixels = pixels;
    m_frameWritten = false;
    // The table's memory is kept from frame to frame; its counts start at 0 for each (the frame
    // before ended above, and its values are in m_tableCounted).
    TakeHistogramTable(
        m_histogram, m_bytesPerPixel == 2 ? kWideHistogram : kNarrowHistogram, &m_tableCounted);
    m_tableCounted = CSampleStatistics();
    m_histogramLive = true;

    m_columns = record->columns;
    m_rows = record->rows;
    m_frameSize = size_t(m_columns) * m_rows * m_bytesPerPixel;
    m_rescaleIntercept = record->rescaleIntercept;
    m_rescaleSlope = record->rescaleSlope;
    m_bitsStored = record->bitsStored;
    m_colourKind = record->colourKind;
    m_invert = record->invert;
    m_samplesPerPixel = record->samplesPerPixel;
    m_formatCode = record->formatCode;
    m_pixelRepresentation = record->pixelRepresentation;
    m_modality = record->modality;

    FileOnceDue();
    CDcvImage* image = nullptr;
    if (!m_deferFiling) {
        image = FileLoadedImage(record);
        if (!image)
            return;
        AdoptFrameImage(image);
    }

    // A frame larger than one pixel object holds gets no buffer: nothing of it is written
    // (its samples and the end of the frame pass over it).
    CCacheBlock* block = nullptr;
    if (pixels->SetGeometry(m_columns, m_rows) && size_t(pixels->GetBufferSize()) == m_frameSize) {
        const DWORD bufferSize = DWORD(pixels->GetBufferSize());
        // A memory-only block as the cache makes one, but not cleared: the samples of a
        // frame that arrives whole fill it, and only what else is there is cleared here.
        const uint64_t blockSize = kCacheHeaderSize + uint64_t(bufferSize)
            + (JobHost().CacheManager() ? kCacheSpareBytes : 0);
        if (void* view = MappedFile::MapAnonymousUncleared(size_t(blockSize)))
            block = new CCacheBlock(blockSize, static_cast<BYTE*>(view));
        if (block) {
            m_pixelBlock = block;
            m_bufferUncleared = true;
            block->Lock();
            if (BYTE* data = block->GetData()) {
                std::memset(
                    data + bufferSize, 0, size_t(blockSize - kCacheHeaderSize - bufferSize));
                std::unique_ptr<CCacheFileHeader> header(block->GetHeader());
                if (header) {
                    header->Init();
                    header->SetName(GetAddress());
                    header->SetText(m_description.c_str());
                    header->SetTotalSize(bufferSize);
                }
            }
            block->Unlock();
            pixels->SetPixelBuffer(block);
            pixels->SetSampleStride(record->formatCode == kFormatColourPlanar ? 3 : 1);
        }
    }
    if (m_deferFiling) {
        CReadStep step;
        step.record = FilingCopy(*record);
        step.frameCount = m_frameCount;
        if (block) {
            pixels->AddRef();
            step.pixels = pixels;
        }
        m_readSteps.push_back(std::move(step));
        return;
    }
    if (!block)
        return;
    image->AddRef();
    pixels->AddRef();
    m_pairs.push_back(CProducedPair { image, pixels });
}

void CImageLoadTask::GiveObjectFile(CDcvImage* image)
{
    // Every frame's image holds the one file: the object's attributes (its geometry and image
    // type among them) are read alike from each of its frames.
    CDicomFile* file = m_loader ? m_loader->GetFile() : nullptr;
    if (!file)
        return;
    if (m_loader->OwnsFile()) {
        image->SetDicomFile(file);
        m_loader->SetOwnsFile(false);
        m_objectFile = image->GetFileRef();
    } else if (m_objectFile.get() == file) {
        image->ShareDicomFile(m_objectFile);
    }
}

void CImageLoadTask::AdoptFrameImage(CDcvImage* image)
{
    // While the loader still walks the object it changes the file's data set (the pixel data
    // leave it, the measured values come in): the viewer must not read it meanwhile.
    if (m_turns) {
        image->AddRef();
        m_imagesAwaitingFile.push_back(image);
    } else {
        GiveObjectFile(image);
    }
    // Set while the turn is held: a read that gave its turn back files its later frames beside
    // other loads, into the study its image already gave them to.
    if (!m_turnGiven && image->GetGroup() && image->GetGroup()->GetStudy())
        image->GetGroup()->GetStudy()->SetServerParts(m_scheme, m_host, m_port, m_path);
    image->AddRef();
    if (m_frameImage)
        m_frameImage->Release();
    m_frameImage = image;
}

void CImageLoadTask::WriteSamples(const BYTE* bytes, DWORD count)
{
    if (!m_framePixels || !m_pixelBlock)
        return;
    if (!m_frameWritten && m_formatCode != kFormatColourPlanar && size_t(count) == m_frameSize
        && m_framePixels->GetBufferSize() == int(m_frameSize)) {
        m_pixelBlock->Lock();
        if (BYTE* data = m_pixelBlock->GetData()) {
            // A grey frame that arrived whole has all its samples counted: its range is settled
            // now and the samples shifted on the way in, not in a second pass.
            const bool grey = m_colourKind == kColourMonochrome && m_bytesPerPixel == 1;
            int32_t base = 0;
            const bool invert = m_invert != 0;
            if (grey && m_rangeInHistogram) {
                AddHistogramRange();
                m_rangeInHistogram = false;
                m_settledRange = ChooseFrameRange(AllSamples(), m_pixelRepresentation);
                m_rangeSettled = true;
                base = invert ? m_settledRange.hi : m_settledRange.lo;
            }
            if (m_rangeSettled && (base != 0 || invert)) {
                CopyShiftedSamples8(data, bytes, m_frameSize, base, invert);
                m_shiftApplied = true;
            } else {
                std::memcpy(data, bytes, m_frameSize);
            }
            m_frameWritten = true;
            m_bufferUncleared = false;
        }
        m_pixelBlock->Unlock();
        if (m_frameWritten)
            return;
    }
    ClearUnwrittenBuffer();
    m_frameWritten = true;
    m_framePixels->PutBytes(bytes, int(count));
}

void CImageLoadTask::PutPixelByte(BYTE value)
{
    // Nothing is measured outside a frame: before the first one, or once a frame ended.
    if (!m_frameStarted || !m_histogramLive)
        return;
    if (m_samplesToSkip > 0) {
        --m_samplesToSkip;
        m_skippedStats.Add(value, int32_t(int16_t(value)));
        m_skipped.push_back(value);
    } else {
        m_stats.Add(value, int32_t(int16_t(value)));
    }
    m_sampleWidth = 8;
    m_histogram[value] += 1;
    if (m_framePixels && m_pixelBlock) {
        ClearUnwrittenBuffer();
        m_frameWritten = true;
        m_framePixels->PutByte(value);
    }
}

void CImageLoadTask::PutPixelBytes(const BYTE* bytes, DWORD count)
{
    // Nothing is measured outside a frame: before the first one, or once a frame ended.
    if (!m_frameStarted || !m_histogramLive)
        return;
    uint32_t* histogram = m_histogram.data();
    DWORD i = 0;
    for (; i < count && m_samplesToSkip > 0; ++i) {
        --m_samplesToSkip;
        m_skippedStats.Add(bytes[i], int32_t(int8_t(bytes[i])));
        ++histogram[bytes[i]];
        m_skipped.push_back(bytes[i]);
    }
    // Only the counts are taken per sample: the frame's range is read from them.
    if (i < count) {
        CountSamples8(histogram, bytes + i, count - i);
        m_rangeInHistogram = true;
    }
    m_sampleWidth = 8;
    WriteSamples(bytes, count);
}

void CImageLoadTask::PutPixelWords(const WORD* words, DWORD count)
{
    // Nothing is measured outside a frame: before the first one, or once a frame ended.
    if (!m_frameStarted || !m_histogramLive)
        return;
    uint32_t* histogram = m_histogram.data();
    const bool narrow = m_formatCode != kFormatGrey12 && m_formatCode != kFormatGrey16;
    DWORD i = 0;
    if (narrow) {
        for (; i < count; ++i) {
            const BYTE b = BYTE(words[i]);
            if (m_samplesToSkip > 0) {
                --m_samplesToSkip;
                m_skippedStats.Add(b, int32_t(int8_t(b)));
                m_skipped.push_back(b);
            } else {
                m_stats.Add(b, int32_t(int8_t(b)));
            }
            ++histogram[b];
        }
        m_sampleWidth = 8;
        if (m_framePixels && m_pixelBlock) {
            ClearUnwrittenBuffer();
            m_frameWritten = true;
            m_framePixels->PutLowBytes(words, int(count));
        }
        return;
    }
    for (; i < count && m_samplesToSkip > 0; ++i) {
        --m_samplesToSkip;
        m_skippedStats.Add(words[i], int32_t(int16_t(words[i])));
        ++histogram[words[i]];
        m_skipped.push_back(words[i]);
    }
    // Every sample of a 16-bit image passes here: only the histogram is counted, and the
    // samples' range beside it.
    if (i < count)
        CountSamples16(histogram, words + i, count - i, &m_stats);
    m_sampleWidth = 16;
    if (!m_framePixels || !m_pixelBlock)
        return;
    // A whole frame arriving at once on an empty buffer is copied in one piece; anything
    // else goes through the pixel object's write cursor.
    // Its samples are all measured then, so the frame's range is settled here and the
    // samples are shifted on the way in instead of in a second pass.
    if (!m_frameWritten && m_formatCode != kFormatColourPlanar && size_t(count) * 2 == m_frameSize
        && m_framePixels->GetBufferSize() == int(m_frameSize)) {
        m_pixelBlock->Lock();
        if (BYTE* data = m_pixelBlock->GetData()) {
            if (m_rangeInHistogram)
                AddHistogramRange();
            m_rangeInHistogram = false;
            m_settledRange = ChooseFrameRange(AllSamples(), m_pixelRepresentation);
            m_rangeSettled = true;
            const bool invert = m_invert != 0;
            const int32_t base = invert ? m_settledRange.hi : m_settledRange.lo;
            WORD* target = reinterpret_cast<WORD*>(data);
            const bool shift = m_colourKind == kColourMonochrome && (base != 0 || invert);
            if (shift) {
                CopyShiftedSamples16(target, words, count, base, invert);
                m_shiftApplied = true;
            } else {
                std::memcpy(data, words, m_frameSize);
            }
            m_frameWritten = true;
            m_bufferUncleared = false;
        }
        m_pixelBlock->Unlock();
        if (m_frameWritten)
            return;
    }
    ClearUnwrittenBuffer();
    m_frameWritten = true;
    m_framePixels->PutWords(words, int(count));
}

void CImageLoadTask::ClearUnwrittenBuffer()
{
    if (!m_bufferUncleared || !m_pixelBlock)
        return;
    m_bufferUncleared = false;
    m_pixelBlock->Lock();
    if (BYTE* data = m_pixelBlock->GetData())
        std::memset(data, 0, m_frameSize);
    m_pixelBlock->Unlock();
}

void CImageLoadTask::FinishFrame()
{
    CDicomImageLoader* loader = m_loader.get();

    if (m_rangeInHistogram)
        AddHistogramRange();

    // Signedness and range: of every sample, as the stored values keep every sample's value.
    const CFrameRange range
        = m_rangeSettled ? m_settledRange : ChooseFrameRange(AllSamples(), m_pixelRepresentation);
    if (range.pixelRepresentation != m_pixelRepresentation) {
        m_pixelRepresentation = range.pixelRepresentation;
        if (loader)
            loader->SetPixelRepresentation(range.pixelRepresentation);
    }
    const int32_t lo = range.lo;
    const int32_t hi = range.hi;

    // Stored bits.
    const int bits = BitsForRange(lo, hi);
    if (bits > m_bitsStored) {
        m_bitsStored = uint16_t(bits);
        if (loader) {
            loader->SetBitsStored(uint16_t(bits));
            loader->SetHighBit(uint16_t(bits - 1));
        }
    }

    // Best windows: over the range of the samples measured, which leaves out the task's
    // first samples (as a rule a frame's corner, which may hold a marker value).
    if (m_histogramLive) {
        int32_t windowLo = lo;
        int32_t windowHi = hi;
        if (!m_stats.IsEmpty()) {
            const bool isSigned = range.pixelRepresentation != 0;
            windowLo = isSigned ? m_stats.signedMin : int32_t(m_stats.unsignedMin);
            windowHi = isSigned ? m_stats.signedMax : int32_t(m_stats.unsignedMax);
        }
        const CSampleStatistics counted = AllSamples();
        const CBestWindows windows = ComputeWindows(
            m_histogram.data(), windowLo, windowHi, uint32_t(m_histogram.size()), &counted);
        if (loader) {
            for (const CBestWindow& w : windows) {
                loader->AppendBestWindow(TruncateToInt32(w.width * m_rescaleSlope));
                loader->AppendBestLevel(
                    TruncateToInt32(w.centre * m_rescaleSlope + m_rescaleIntercept));
            }
        }
        m_histogramLive = false;
    }

    // Smallest sample becomes 0 (or, inverted, the largest does); the modality values stay.
    const bool invert = m_invert != 0;
    if (loader) {
        loader->AppendMinValue(invert ? hi : lo);
        loader->AppendMaxValue(invert ? lo : hi);
    }
    const int32_t base = invert ? hi : lo;
    m_rescaleIntercept = base * m_rescaleSlope + m_rescaleIntercept;
    if (invert)
        m_rescaleSlope = -m_rescaleSlope;
    if (loader)
        loader->SetActualBitsUsed(uint16_t(bits));

    // A frame that got fewer samples than it holds shows zeros past them.
    ClearUnwrittenBuffer();
    if (m_pixelBlock && m_framePixels) {
        m_pixelBlock->Lock();
        BYTE* data = m_pixelBlock->GetData();
        // Colour samples are never shifted: that would change the colours.
        const bool grey = m_colourKind == kColourMonochrome;
        const bool bytes = m_sampleWidth == 8 || (m_sampleWidth == 0 && m_bytesPerPixel != 2);
        if (data && grey && !m_shiftApplied && (base != 0 || invert)) {
            if (bytes)
                ShiftSamples8(data, m_frameSize, base, invert);
            else
                ShiftSamples16(reinterpret_cast<WORD*>(data), m_frameSize / 2, base, invert);
        }
        if (data && m_colourKind == kColourYbrFull && m_bytesPerPixel == 3)
            ConvertYbrFullToRgb(data, m_frameSize / 3, 3);
        m_pixelBlock->Unlock();
    }

    // The table's counts stay until it is taken for the next frame or given back.
    m_tableCounted.Add(AllSamples());
    m_stats = CSampleStatistics();
    m_sampleWidth = 0;
    m_rangeInHistogram = false;
    m_rangeSettled = false;
    m_shiftApplied = false;
    m_skipped.clear();
    m_skippedStats = CSampleStatistics();
}

CSampleStatistics CImageLoadTask::AllSamples() const
{
    CSampleStatistics all = m_stats;
    if (!m_skippedStats.IsEmpty()) {
        all.Add(m_skippedStats.unsignedMin, m_skippedStats.signedMin);
        all.Add(m_skippedStats.unsignedMax, m_skippedStats.signedMax);
    }
    return all;
}

void CImageLoadTask::AddHistogramRange()
{
    // The samples left out of the statistics are taken off while the histogram is read.
    for (WORD v : m_skipped)
        if (v < m_histogram.size() && m_histogram[v] > 0)
            --m_histogram[v];
    const uint32_t* counts = m_histogram.data();
    const int64_t n = int64_t(m_histogram.size());
    const int64_t half = n / 2;
    const int64_t umin = FirstCounted(counts, 0, n);
    if (umin < 0) {
        for (WORD v : m_skipped)
            if (v < m_histogram.size())
                ++m_histogram[v];
        return;
    }
    const int64_t umax = LastCounted(counts, umin, n);
    // Values of the upper half are the negative ones when read as signed; only a range that
    // straddles the middle needs another search.
    int32_t smin;
    int32_t smax;
    if (umax < half) {
        smin = int32_t(umin);
        smax = int32_t(umax);
    } else if (umin >= half) {
        smin = int32_t(umin - n);
        smax = int32_t(umax - n);
    } else {
        smin = int32_t(FirstCounted(counts, half, umax + 1) - n);
        smax = int32_t(LastCounted(counts, umin, half));
    }
    m_stats.Add(uint32_t(umin), smin);
    m_stats.Add(uint32_t(umax), smax);
    for (WORD v : m_skipped)
        if (v < m_histogram.size())
            ++m_histogram[v];
}

CBestWindows CImageLoadTask::ComputeWindows(
    uint32_t* h, int32_t lo, int32_t hi, uint32_t n, const CSampleStatistics* counted)
{
    CBestWindows result;
    if (!h || n == 0)
        return result;

    // Log compression keeps a few very frequent values (air, background) from dominating.
    // An empty entry stays 0; most entries of a 16-bit histogram are empty, and runs of them
    // are passed over a block at a time.
    uint64_t total = 0;
    const CCountedStretches stretches = CountedStretches(counted, n);
    for (int s = 0; s < stretches.count; ++s) {
        const uint32_t end = uint32_t(stretches.to[s]);
        uint32_t i = uint32_t(stretches.from[s]);
        while (i < end) {
            if (i + kHistogramScanBlock <= end && !AnyCounted(h + i)) {
                i += kHistogramScanBlock;
                continue;
            }
            const uint32_t blockEnd = std::min<uint32_t>(end, i + kHistogramScanBlock);
            for (; i < blockEnd; ++i) {
                if (h[i] == 0)
                    continue;
                h[i] = LogCompressedCount(h[i]);
                total += h[i];
            }
        }
    }

    // The counts of lo .. hi side by side. Entries of negative values sit at n + value;
    // anything outside the table counts 0.
    const int64_t span = std::max<int64_t>(int64_t(hi) - lo + 1, 0);
    std::vector<uint32_t> counts(size_t(span), 0);
    for (int64_t v = lo; v <= hi; ++v) {
        const int64_t index = v < 0 ? int64_t(n) + v : v;
        if (index >= 0 && index < int64_t(n))
            counts[size_t(v - lo)] = h[index];
    }

    struct Level {
        int64_t bestStart = 0;
        int64_t bestEnd = 0;
    };
    Level levels[10];
    // Each coverage level slides its own window over the starts: the narrowest window from
    // each start that holds the level's share of the total, until no window from a start does.
    for (int k = 0; k < 10; ++k) {
        const uint64_t target = uint64_t(100 - 5 * k) * total / 100;
        int64_t end = 0;
        uint64_t sum = 0;
        int64_t bestStart = 0;
        int64_t bestEnd = span;
        uint64_t bestSum = total;
        for (int64_t s = 0; s < span; ++s) {
            while (sum < target && end < span)
                sum += counts[size_t(end++)];
            if (sum < target)
                break;
            const int64_t width = end - s;
            const int64_t bestWidth = bestEnd - bestStart;
            if (width < bestWidth || (width == bestWidth && sum > bestSum)) {
                bestStart = s;
                bestEnd = end;
                bestSum = sum;
            }
            // An empty window (a share of 0) has nothing to give back.
            if (end > s)
                sum -= counts[size_t(s)];
            else
                end = s + 1;
        }
        levels[k].bestStart = lo + bestStart;
        levels[k].bestEnd = lo + bestEnd;
    }

    for (int k = 0; k < 10; ++k) {
        const Level& l = levels[k];
        result[k].width = int32_t(l.bestEnd - l.bestStart + 1);
        result[k].centre = int32_t((l.bestStart + l.bestEnd + 1) / 2);
    }
    return result;
}

void CImageLoadTask::FinishPixels()
{
    if (m_frameStarted) {
        FinishFrame();
        // The last frame is measured: the table goes back to the thread for the next load.
        GiveBackHistogramTable(m_histogram, &m_tableCounted);
        m_tableCounted = CSampleStatistics();
        if (m_loader) {
            m_loader->PassPrivateValues();
            FileOnceDue();
            // Frames filed while the data are read get their pixels once the read has left
            // the object's file alone (FileReadFrames).
            if (m_deferFiling || m_turns)
                m_pixelsRead = true;
            else
                DeliverPixels(&m_loader->GetRecord());
        }
        return;
    }
    // An object without pixel data still counts as one loaded image.
    if (m_deferFiling || m_turns)
        m_noPixelsRead = true;
    else if (ReportsProgress())
        SendImageNotice(kLoadProgressMessage, 100);
}

void CImageLoadTask::FileOnceDue()
{
    if (!m_deferFiling || !m_turns || !m_turns->IsDue(m_turn))
        return;
    // No other load files until this one completes its turn: the object's frames need not
    // wait for the rest of it to be read.
    FileReadSteps();
}

void CImageLoadTask::FileReadSteps()
{
    m_deferFiling = false;
    const int frameCount = m_frameCount;
    std::vector<CReadStep> steps;
    steps.swap(m_readSteps);
    for (CReadStep& step : steps) {
        m_frameCount = step.frameCount;
        CDcvImage* image = IsCurrent() ? FileLoadedImage(step.record.get()) : nullptr;
        if (image) {
            AdoptFrameImage(image);
            if (step.pixels) {
                image->AddRef();
                m_pairs.push_back(CProducedPair { image, step.pixels });
                step.pixels = nullptr;
            }
        }
        if (step.pixels)
            step.pixels->Release();
    }
    m_frameCount = frameCount;
}

void CImageLoadTask::FileReadFrames()
{
    FileReadSteps();
    if (m_pixelsRead && m_loader)
        DeliverPixels(&m_loader->GetRecord());
    else if (m_noPixelsRead && ReportsProgress())
        SendImageNotice(kLoadProgressMessage, 100);
    m_pixelsRead = false;
    m_noPixelsRead = false;
    if (m_referencedRead) {
        const std::unique_ptr<CImageRecord> record = std::move(m_referencedRead);
        ProcessData(record.get());
    }
}

void CImageLoadTask::DeliverPixels(CImageRecord* record)
{
    if (m_studyGeneration != JobHost().StudyGeneration())
        return;
    // The frames of one object set their display up from one copy of its record: a copy per
    // frame would copy lists that grow with the frames, once for every frame.
    // Its best-window lists are read once: each frame's values lie further into them.
    if (record && m_pairs.size() > 1) {
        m_deliveredRecord = std::make_shared<CImageRecord>(*record);
        m_deliveredRecord->bestLists = ReadBestWindowLists(*m_deliveredRecord);
    }
    while (!m_pairs.empty()) {
        CProducedPair pair = m_pairs.front();
        m_pairs.pop_front();
        HandOverPair(pair, record);
    }
    m_deliveredRecord.reset();
}

void CImageLoadTask::HandOverPair(CProducedPair pair, CImageRecord* record)
{
    CDcvImage* image = pair.image;
    const DWORD fullSize = pair.pixels ? DWORD(pair.pixels->GetBufferSize()) : 0;
    if (image)
        image->SetFullSize(fullSize);
    // The frame was read whole before it is handed over: all its bytes are there, which the
    // overlays that wait for complete pixels read from the progress values.
    if (pair.pixels) {
        pair.pixels->m_progress2 = static_cast<int>(fullSize);
        pair.pixels->m_progress1 = static_cast<int>(fullSize);
    }
    if (JobHost().MasterFrameTarget()) {
        // The master frame sets the display up and binds the pixels (panels may show the
        // image already), then counts the image in: one message, which holds its own
        // references. Posted: images are filed one after another, and a wait for each
        // message would make the interface thread's turns the pace of the whole open.
        auto bundle = std::make_unique<CNoticeBundle>();
        bundle->generation = m_studyGeneration;
        bundle->pixels = std::make_unique<CPixelNotice>(image, pair.pixels);
        if (image && record)
            bundle->pixels->display
                = m_deliveredRecord ? m_deliveredRecord : std::make_shared<CImageRecord>(*record);
        if (image && ReportsProgress()) {
            auto wholeRecord = [&] {
                auto info = std::make_unique<CCompressionInfo>(image->GetStudy(), image, FALSE);
                info->SetFullSize(fullSize);
                info->SetSizes(CCompressionInfo::kUncompressed, fullSize, fullSize, FALSE);
                return info;
            };
            bundle->progress = wholeRecord();
            bundle->progressStep = 100;
            bundle->openStep = 100;
            bundle->arrived = wholeRecord();
        }
        PostImageNotice(kNoticeBundleMessage, 0, std::move(bundle));
    } else if (image) {
        // No viewer to hand the pixels to: bind them here.
        image->SetupDisplayDefault(record);
        image->SetPixelImage(pair.pixels);
    }
    if (pair.pixels)
        pair.pixels->Release();
    if (image)
        image->Release();
}

namespace
{

// The request that fetches one frame or thumbnail in the given transfer kind.
CImageRequest* MakeFrameRequest(int kind, const char* name, CDcvImage* image, CDicomImage* pixels,
    DWORD size, DWORD pixelBytes, DWORD frame, BOOL thumbnail, int modalityIndex)
{
    if (kind == 1)
        return new CImageDataRequest(name, image, pixels, size, pixelBytes, frame, thumbnail);
    if (kind == 2)
        return new CDownloadFrameRequest(
            name, image, pixels, size, pixelBytes, frame, thumbnail, modalityIndex);
    return new CDicomImageRequest(name, image, pixels, size, pixelBytes, frame, thumbnail);
}
constexpr int kThumbnailSide = 128;

// The pixel object for a referenced frame of this many samples and bits, and its byte count;
// 0 for a failure code when no pixel object holds the format.
struct CReferencedFormat {
    CDicomImage* pixels = nullptr;
    uint64_t pixelBytes = 0;
    DWORD failure = 0;
};

CReferencedFormat MakeReferencedPixels(
    CImageRecord* record, int samples, int bits, uint64_t pixelCount, bool create, bool full)
{
    CReferencedFormat result;
    int bytesPerPixel = 0;
    bool wide = false;
    if (samples == 1) {
        if (bits <= 8)
            bytesPerPixel = 1;
        else if (bits <= 16)
            bytesPerPixel = 2, wide = true;
        else
            result.failure = CImageLoadTask::kFailureOneSample;
    } else if (samples == 3) {
        if (bits <= 8) {
            bytesPerPixel = 3;
        } else if (bits <= 16 && record->colourKind == kColourMonochrome) {
            record->samplesPerPixel = 1;
            bytesPerPixel = 2;
            wide = true;
        } else {
            result.failure = CImageLoadTask::kFailureThreeSamples;
        }
    } else if (full) {
        result.failure = CImageLoadTask::kFailureOtherSamples;
    }
    if (bytesPerPixel == 0)
        return result;
    result.pixelBytes = pixelCount * uint64_t(bytesPerPixel);
    if (!create)
        return result;
    if (bytesPerPixel == 1)
        result.pixels = new CMonoImage8();
    else if (wide)
        result.pixels = new CMonoImage16();
    else
        result.pixels = new CColorImage();
    result.pixels->SetBitsUsed(bits);
    return result;
}

} // namespace

void CImageLoadTask::ProcessData(CImageRecord* record)
{
    FileOnceDue();
    if (m_deferFiling) {
        if (record)
            m_referencedRead = std::make_unique<CImageRecord>(*record);
        return;
    }
    if (!record || m_studyGeneration != JobHost().StudyGeneration())
        return;
    int compression = static_cast<int>(
        StudyHost().GetModalitySettingByName(record->modality.c_str(), IsBackground(), m_local));
    if (compression < 0 || compression > 2)
        compression = 0;
    const int modalityIndex = StudyHost().ModalityIndex(record->modality.c_str());
    if (IsCancelled())
        return;
    const bool foreground = !IsBackground();
    const uint64_t fullPixels = uint64_t(record->columns) * record->rows;
    const uint64_t thumbPixels = uint64_t(kThumbnailSide) * kThumbnailSide;

    // Every frame is filed before any request starts: a thumbnail's start waits for the
    // master frame to take its pixels, and an object of thousands of frames would be filed at
    // the pace of those round trips.
    std::vector<std::pair<CImageRequest*, CImageRequest*>> made;
    made.reserve(size_t(std::max(record->pixelDataReferenceCount, 0)));
    for (int reference = 1; reference <= record->pixelDataReferenceCount; ++reference) {
        ++m_frameCount;
        int bits = record->bitsStored;
        if (!record->actualBitsUsed.empty()) {
            const size_t at = std::min(size_t(reference - 1), record->actualBitsUsed.size() - 1);
            bits = record->actualBitsUsed[at];
        }
        const uint64_t sizeBits = bits ? uint64_t(bits) : 1;
        const uint64_t samples = record->colourKind == kColourPalette ? 3 : record->samplesPerPixel;

        uint64_t fullBytes = 0;
        if (compression == 1)
            fullBytes = fullPixels * samples;
        else if (compression == 2)
            fullBytes = fullPixels * samples * sizeBits / 8;
        else
            fullBytes = record->rows * ((sizeBits + 7) / 8) * record->columns * samples;
        const uint64_t thumbBytes = thumbPixels * samples * sizeBits / 8;

        // The frame's sizes come from the file: nothing is asked of the server beyond what a
        // pixel buffer may hold.
        if (fullPixels == 0 || fullBytes > CDicomImageLoader::kMaxPixelBytes)
            break;

        // JPEG frames arrive as 8-bit samples of the frame's packed range whatever its depth:
        // their pixel object holds bytes, and the image's shift maps them back to values.
        const int fullBits = compression == 1 ? std::min(bits, 8) : bits;
        CReferencedFormat full
            = MakeReferencedPixels(record, int(samples), fullBits, fullPixels, foreground, true);
        CReferencedFormat thumb
            = MakeReferencedPixels(record, int(samples), bits, thumbPixels, foreground, false);
        // Each object that cannot be made reports its own failure; the frame is not fetched.
        if (full.failure)
            OnFailure(full.failure, kFailureFullImage);
        if (thumb.failure)
            OnFailure(thumb.failure, kFailureThumbnail);
        if (full.failure || thumb.failure) {
            for (CDicomImage* pixels : { full.pixels, thumb.pixels })
                if (pixels)
                    pixels->Release();
            break;
        }

        CDcvImage* image = nullptr;
        if (foreground && m_document) {
            image = m_document->AddLoadedImage(m_imageName.c_str(), m_index, m_frameCount,
                compression, GetTransferCompressionKind(nullptr, true), record, m_studyGeneration,
                m_frameStarted ? TRUE : FALSE);
            if (!image) {
                if (full.pixels)
                    full.pixels->Release();
                if (thumb.pixels)
                    thumb.pixels->Release();
                break;
            }
            GiveObjectFile(image);
            image->SetFullSize(DWORD(fullBytes));
            if (full.pixels)
                full.pixels->SetGeometry(record->columns, record->rows);
            if (thumb.pixels)
                thumb.pixels->SetGeometry(kThumbnailSide, kThumbnailSide);
        }

        const char* name = m_imageName.c_str();
        const DWORD frame = DWORD(m_frameCount);
        CImageRequest* fullRequest = MakeFrameRequest(compression, name, image, full.pixels,
            DWORD(fullBytes), DWORD(full.pixelBytes), frame, FALSE, modalityIndex);
        CImageRequest* thumbRequest = MakeFrameRequest(GetTransferCompressionKind(image, true),
            name, image, thumb.pixels, DWORD(thumbBytes), DWORD(thumb.pixelBytes), frame, TRUE, 0);
        // The requests hold their own references on the pixel objects.
        if (full.pixels)
            full.pixels->Release();
        if (thumb.pixels)
            thumb.pixels->Release();

        for (CImageRequest* request : { fullRequest, thumbRequest }) {
            request->SetServerBase(m_baseAddress);
            request->m_scheme = m_scheme;
            request->m_host = m_host;
            request->m_port = m_port;
            request->m_path = m_path;
            request->m_background = m_background;
        }
        if (image) {
            image->SetRequest(fullRequest, TRUE);
            image->SetRequest(thumbRequest, FALSE);
        }
        made.emplace_back(fullRequest, thumbRequest);
    }
    for (const auto& [fullRequest, thumbRequest] : made)
        StartFrameRequests(fullRequest, thumbRequest);
}

void CImageLoadTask::StartFrameRequests(CHttpRequest* full, CHttpRequest* thumbnail)
{
    CSingleLock lock(m_lock);
    WaitForLockHeld(&lock);
    if (IsCancelled()) {
        lock.Unlock();
        // The cancel finishes the request: it gives back the creation reference, which may be
        // the last one.
        for (CHttpRequest* request : { full, thumbnail })
            request->Cancel();
        return;
    }
    thumbnail->Start(nullptr);
    auto* job = new CImageLoadJob(full, std::string(), FrameJobPriority(full));
    if (JobHost().StartScheduler())
        JobHost().StartScheduler()->AddJob(job);
    else
        delete job; // never runs: it ends the request
}

LONG CImageLoadTask::FrameJobPriority(const CHttpRequest* full)
{
    // A request that was never started has no priority of its own yet (the image may have
    // given it one): it gets the one its start would give. A scheduler never starts a job
    // below 1, and the image would then never get its pixels.
    LONG priority = full->GetPriority();
    if (full->m_basePriority <= 0)
        priority = (full->IsBackground() ? CImageRequest::kBackgroundFramePriority
                                         : CImageRequest::kFramePriority)
            + full->m_priorityOffset;
    if (full->IsBackground())
        priority -= CImageRequest::kForegroundRaise;
    return std::max<LONG>(priority, 1);
}

void CImageLoadTask::OnFailure(DWORD code, DWORD detail)
{
    if (!IsBackground())
        FormatInternetError(code, detail);
    NotifyProgress();
    Finish();
}

void CImageLoadTask::SetServerParts(
    const std::string& scheme, const std::string& host, WORD port, const std::string& path)
{
    m_scheme = scheme;
    m_host = host;
    m_port = port;
    m_path = path;
}

void CImageLoadTask::SetSectionValues(
    const std::string& compression, const std::string& radiologists, BOOL local)
{
    m_compressionName = compression;
    m_radiologists = radiologists;
    m_local = local;
}

void CImageLoadTask::NotifyProgress()
{
    if (ReportsProgress() && JobHost().MasterFrameTarget())
        SendImageNotice(kImageArrivedMessage, 0);
}

void CImageLoadTask::PostProgressEnd()
{
    if (!ReportsProgress() || !JobHost().MasterFrameTarget())
        return;
    auto bundle = std::make_unique<CNoticeBundle>();
    bundle->generation = m_studyGeneration;
    bundle->itemFinished = TRUE;
    PostImageNotice(kNoticeBundleMessage, 0, std::move(bundle));
}

void CImageLoadTask::Cancel()
{
    NotifyProgress();
    // A read waiting for the arriving object's bytes stops at once.
    CCacheBlock* const waiting = m_arrivingRead ? m_arrivalBlock : nullptr;
    if (waiting)
        waiting->AddRef();
    CHttpRequest::Cancel();
    if (waiting) {
        waiting->WakeArrivalReaders();
        waiting->Release();
    }
}

void CImageLoadTask::UpdatePercent()
{
    const DWORD percent = ProgressPercent(m_received, m_size);
    const long long now = static_cast<long long>(std::time(nullptr));
    if (percent > m_percent && (percent >= 100 || now - m_percentTime > 1)) {
        m_percent = percent;
        m_percentTime = now;
    }
}

void CImageLoadTask::AnnounceFrames()
{
    if (m_frameCount <= m_framesReported)
        return;
    const int fresh = m_frameCount - m_framesReported;
    m_framesReported = m_frameCount;
    if (ReportsProgress()) {
        auto progress = std::make_unique<CStreamProgress>();
        progress->generation = m_studyGeneration;
        progress->advance = static_cast<DWORD>(fresh);
        PostImageNotice(kStreamProgressMessage, static_cast<WPARAM>(fresh), std::move(progress));
    }
}

void CImageLoadTask::Start(const char* address)
{
    std::string text = address ? address : "";
    m_basePriority = m_background ? kBackgroundDownloadPriority : kForegroundDownloadPriority;

    // Local addresses may be written with Windows separators.
    const bool local = text.rfind("file://", 0) == 0;
    if (local) {
        const size_t cut = text.find_last_of("\\/");
        if (cut != std::string::npos && cut >= 7) {
            m_baseAddress = text.substr(0, cut);
            m_imageName = text.substr(cut + 1);
        }
        std::replace(text.begin() + 7, text.end(), '\\', '/');
    }
    SetAddress(text.c_str());
    m_startAddress = text;

    CCacheManager* manager = JobHost().CacheManager();
    CPumpList* pumps = manager ? manager->GetPumpList() : nullptr;
    if (JoinRunningRequest(pumps, this)) {
        FinishUnlessClosing();
        return;
    }
    if (!m_background && m_studyGeneration != JobHost().StudyGeneration()) {
        FinishUnlessClosing();
        return;
    }

    if (!local) {
        const size_t cases = text.find("/cases/");
        const size_t cache = text.find("/cache/");
        if (cases != std::string::npos) {
            m_baseAddress = text.substr(0, cases);
            m_imageName = cases + 15 <= text.size() ? text.substr(cases + 15) : std::string();
        } else if (cache != std::string::npos) {
            m_baseAddress = text.substr(0, cache);
            m_imageName = text.substr(cache + 7);
        } else {
            FinishUnlessClosing();
            return;
        }
    } else if (m_baseAddress.empty()) {
        FinishUnlessClosing();
        return;
    }

    if (!manager || !pumps || !pumps->Add(this)) {
        FinishUnlessClosing();
        return;
    }

    std::string path;
    QbFileHandle handle = kInvalidFileHandle;
    if (manager->OpenCachedFile(GetAddress(), &path, "dcm", &handle)) {
        CCacheBlock* block = nullptr;
        manager->MapCachedFile(
            path.c_str(), 0, kMapOpenExisting, &block, handle, m_background ? TRUE : FALSE);
        if (!block) {
            FinishUnlessClosing();
            return;
        }
        ReleaseBlock();
        m_block = block;
        if (!local)
            m_cacheFileName = path;
        {
            // With file calls, not through a view: a view of a complete object is a copy of
            // it, which would be held from here, while the object waits for its read, to the
            // end of the load. A file shorter than the lookup found gives no view: no bytes.
            BYTE bytes[kCacheHeaderSize] = {};
            if (MappedFile::Size(m_block->GetFileHandle()) < std::int64_t(m_block->GetMappedSize())
                || !m_block->ReadHeader(bytes))
                std::memset(bytes, 0, sizeof bytes);
            CCacheFileHeader header(bytes);
            m_size = header.GetTotalSize();
            m_received = header.GetBytesPresent();
            if (m_received < m_size) {
                // A partial copy is fetched again from its first byte.
                header.SetBytesPresent(0);
                m_block->WriteHeader(header, true);
                m_received = 0;
            }
        }
        // An object without bytes is no object: it is fetched again.
        if (m_received < m_size || m_size == 0) {
            if (local) {
                FinishUnlessClosing();
                return;
            }
            UpdatePercent();
            Download();
            return;
        }
        OnComplete();
        return;
    }
    if (local) {
        // A local file that cannot be opened: nothing to download.
        FinishUnlessClosing();
        return;
    }
    m_cacheFileName = path;
    Download();
}

void CImageLoadTask::Download()
{
    if (m_loadKind == 1) {
        Hold(FALSE);
        CCacheDownload download(this, FALSE, 0x7FFFFFFF, 0x7FFFFFFF, 1000);
        download.Run();
        return;
    }
    auto* job = new CCacheDownload(this, TRUE, 0x7FFFFFFF, 0x7FFFFFFF, 1000);
    m_download = job;
    if (JobHost().StartScheduler())
        JobHost().StartScheduler()->AddJob(job);
    else
        delete job;
}

BOOL CImageLoadTask::TakeOver(CHttpRequest* other)
{
    auto* duplicate = dynamic_cast<CImageLoadTask*>(other);
    if (!duplicate)
        return FALSE;
    CSingleLock lock(m_lock);
    WaitForLockHeld(&lock);
    if (IsCancelled())
        return FALSE;
    // An object read while it arrives is filed by that read, for the duplicate too, until the
    // read has filed its last: on its own the duplicate would find a partly written file.
    if (m_arrivingRead)
        return m_arrivalFiled ? FALSE : TRUE;
    // A task whose data were read already (or whose download ended) would file nothing more
    // for the duplicate: the duplicate goes on by itself and finds the data in the cache.
    if (m_done || m_downloadEnded)
        return FALSE;
    m_document = duplicate->m_document;
    if (m_background) {
        m_basePriority += kForegroundDownloadPriority - kBackgroundDownloadPriority;
        if (m_download) {
            m_download->SetKind(0);
            if (JobHost().StartScheduler())
                JobHost().StartScheduler()->SetJobPriority(m_download, GetPriority());
            // The download counted as prefetch activity when it was made and is given back
            // as a foreground download when it ends (it asks the request then).
            JobHost().ChangeRunningJobCount(g_jobCounters.foregroundDownloads, 1);
            JobHost().EndPrefetchActivity();
        }
        SetLoadKind(0);
        m_studyGeneration = duplicate->m_studyGeneration;
    }
    return TRUE;
}

void CImageLoadTask::ForgetDownload()
{
    CSingleLock lock(m_lock);
    WaitForLockHeld(&lock);
    m_download = nullptr;
    m_downloadEnded = true;
}

bool CImageLoadTask::RetryAfterRefusal()
{
    CSingleLock lock(m_lock);
    WaitForLockHeld(&lock);
    if (m_resultWord.empty())
        return false;
    m_download = nullptr;
    // A background load never asks the user; it simply ends.
    CJobScheduler* scheduler = JobHost().StartScheduler();
    if (!m_background && m_loadKind != 1 && !IsCancelled() && scheduler
        && DownloadAfterSignOn(
            new CCacheDownload(this, TRUE, 0x7FFFFFFF, 0x7FFFFFFF, 1000), scheduler))
        return true;
    m_resultWord.clear();
    m_downloadEnded = true;
    lock.Unlock();
    if (m_arrivingRead) {
        EndArrival(std::string());
        return true;
    }
    NotifyProgress();
    FinishUnlessClosing();
    return true;
}

void CImageLoadTask::ReleaseReadData(uint64_t from, uint64_t to)
{
    // The loader reads the block's data only while the read holds a use of the block.
    if (m_readBlock && to > from)
        m_readBlock->ReleaseRead(from, to - from);
}

bool CImageLoadTask::WaitForData(uint64_t end)
{
    CCacheBlock* const block = m_readBlock;
    if (!m_readingArrival || !block)
        return true;
    GiveTurnBackOnceFiled();
    while (block->GetArrived() < end) {
        GiveTurnBackOnceFiled();
        if (m_arrivalEnded.load(std::memory_order_acquire) || !IsCurrent())
            return block->GetArrived() >= end;
        // Woken by each store of the download and by the end of the arrival; the slices
        // notice a study closed meanwhile.
        block->WaitForArrival(end, std::chrono::milliseconds(50));
    }
    return true;
}

void CImageLoadTask::GiveTurnBackOnceFiled()
{
    if (!m_turns || m_turnGiven || m_frameCount == 0)
        return;
    FileOnceDue();
    if (m_deferFiling)
        return; // the turn is not due yet
    // The image is filed; its later frames are its own: the loads after it file meanwhile,
    // not only once the whole object has arrived.
    AnnounceFrames();
    m_turnGiven = true;
    m_turns->Complete(m_turn, nullptr);
}

void CImageLoadTask::StartArrivingRead()
{
    // Only loads of the user's study that read on the processing workers, and each object
    // judged once: its head is read from the file while the download goes on.
    CCacheBlock* const block = m_block;
    if (m_arrivalLooked || m_arrivingRead || IsBackground() || m_loadKind != 0 || !block
        || !JobHost().ProcScheduler())
        return;
    BYTE bytes[kCacheHeaderSize];
    if (!block->ReadHeader(bytes))
        return;
    const CCacheFileHeader header(bytes);
    const uint64_t total = header.GetTotalSize();
    const uint64_t present = header.GetBytesPresent();
    if (total < kLeastArrivingRead) {
        m_arrivalLooked = total != 0;
        return;
    }
    // A complete object is read when its download completes.
    if (present >= total)
        return;
    const size_t count = size_t(std::min<uint64_t>(present, kArrivingHeadBytes));
    std::vector<BYTE> head(count);
    if (!block->ReadData(0, head.data(), count))
        return;
    const auto layout = CDicomImageLoader::ArrivingLayout(head.data(), count, total);
    if (layout == CDicomImageLoader::EArrivingLayout::kNeedMore && count < kArrivingHeadBytes)
        return; // judged again with the next bytes
    m_arrivalLooked = true;
    if (layout != CDicomImageLoader::EArrivingLayout::kReadable)
        return;
    {
        CSingleLock lock(m_lock);
        WaitForLockHeld(&lock);
        if (IsCancelled() || m_done || m_downloadEnded)
            return;
        block->AddRef();
        m_arrivalBlock = block;
        block->BeginArrivalRead(present);
        m_arrivingRead.store(true, std::memory_order_release);
    }
    CImageReadJob::Queue(this, block, JobHost().ProcScheduler());
}

void CImageLoadTask::EndArrival(const std::string& failure)
{
    if (!failure.empty()) {
        std::lock_guard<std::mutex> guard(m_arrivalMutex);
        if (m_arrivalFailure.empty())
            m_arrivalFailure = failure;
    }
    m_arrivalEnded.store(true, std::memory_order_release);
    if (m_arrivalBlock)
        m_arrivalBlock->WakeArrivalReaders();
}

void CImageLoadTask::OnComplete()
{
    // A refusal left the cache alone; the object is asked for again after a sign-on.
    if (RetryAfterRefusal())
        return;
    if (!m_block) {
        FinishUnlessClosing();
        return;
    }
    // Held but not mapped: an object read on the processing workers is mapped (or read into
    // memory) by its read only, not while it waits for it.
    CCacheBlock* const block = m_block;
    block->AddRef();
    struct CHeldBlock {
        CCacheBlock* block;
        ~CHeldBlock() { block->Release(); }
    } held { block };
    CSingleLock lock(m_lock);
    WaitForLockHeld(&lock);
    // The download job that called (if any) is deleted once this returns.
    m_download = nullptr;
    m_downloadEnded = true;
    if (IsCancelled()) {
        lock.Unlock();
        if (m_arrivingRead)
            EndArrival(std::string());
        else
            FinishUnlessClosing();
        return;
    }
    DWORD total = 0;
    DWORD present = 0;
    {
        // Read with a file call, not through the view: a touch of its first page would enter
        // the whole first folio of the object's file (all of a slice), held as long as the
        // object waits for its read.
        BYTE bytes[kCacheHeaderSize];
        if (block->ReadHeader(bytes)) {
            const CCacheFileHeader header(bytes);
            total = header.GetTotalSize();
            present = header.GetBytesPresent();
        }
    }
    if (total != 0 && present < total) {
        // A read of the arriving object announces its own frames, and waits for the rest.
        if (!m_arrivingRead)
            AnnounceFrames();
        m_downloadEnded = false;
        if (m_loadKind == 1)
            lock.Unlock();
        Download();
        return;
    }
    if (m_arrivingRead) {
        // Read already: the data are all in now, and the file goes to the disk.
        lock.Unlock();
        StartWriteBack(block);
        block->NoteArrived(present);
        return;
    }
    m_done = 1;
    // The data are read outside the request lock: a cancel meanwhile stops the reading at its
    // next frame. Loads of the user's study read side by side on the processing workers and
    // file their frames in the order they got here (a block that gives no view there reads as
    // no data); without those workers (and for loads that file nothing) the task reads and
    // files at once.
    const bool readHere = IsBackground() || !JobHost().ProcScheduler();
    // An object read on the processing workers has its write-back started by its read: the
    // download's worker goes on to the next object at once.
    if (readHere || total == 0)
        StartWriteBack(block);
    CCacheBlockRef ref(readHere ? block : nullptr);
    if (total == 0 || (readHere && !ref.GetData())) {
        AnnounceFrames();
        NotifyProgress();
        lock.Unlock();
        FinishUnlessClosing();
        return;
    }
    if (readHere) {
        lock.Unlock();
        m_loader = std::make_unique<CDicomImageLoader>(ref.GetData(), total, this);
        m_readBlock = block;
        const int result = m_loader->Load();
        m_readBlock = nullptr;
        if (result != CDicomImageLoader::kLoadOk)
            ReportObjectFailure(m_loader->GetFailureText());
        AnnounceFrames();
        PostProgressEnd();
        FinishUnlessClosing();
        return;
    }
    lock.Unlock();
    CImageReadJob::Queue(this, block, JobHost().ProcScheduler());
}

void CImageLoadTask::ReadData(CCacheBlock* block, CFilingTurns& turns, uint64_t turn)
{
    // An object still arriving is read from its mapping as its bytes come in; its download
    // starts the write-back when it completes.
    const bool arriving = m_arrivingRead && block && block == m_arrivalBlock;
    m_turnGiven = false;
    if (!arriving)
        StartWriteBack(block);
    // The object is complete and read now, whole: one file read into memory costs less than
    // a fault for every page of a new view of the file its download has just written.
    if (block)
        block->SetPopulateViews(true);
    CCacheBlockRef ref(block);
    const BYTE* data = ref.GetData();
    std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
    const DWORD total = header ? header->GetTotalSize() : 0;
    if (!data || total == 0)
        return;
    m_deferFiling = true;
    m_turns = &turns;
    m_turn = turn;
    m_loader = std::make_unique<CDicomImageLoader>(data, total, this);
    m_readBlock = block;
    m_readingArrival = arriving;
    m_loadResult = m_loader->Load();
    m_readingArrival = false;
    m_readBlock = nullptr;
    m_turns = nullptr;
    for (CDcvImage* image : m_imagesAwaitingFile) {
        GiveObjectFile(image);
        image->Release();
    }
    m_imagesAwaitingFile.clear();
}

void CImageLoadTask::FileInTurn(uint64_t turn)
{
    AddRef();
    auto filing = [this] {
        if (m_loadResult != CDicomImageLoader::kLoadOk) {
            // A read of an arriving object that its download left short fails as the
            // download did.
            std::string failure;
            if (m_loadResult == CDicomImageLoader::kDataMissing) {
                std::lock_guard<std::mutex> guard(m_arrivalMutex);
                failure = m_arrivalFailure;
            }
            if (failure.empty() && m_loader)
                failure = m_loader->GetFailureText();
            ReportObjectFailure(failure);
        }
        FileReadFrames();
        AnnounceFrames();
        PostProgressEnd();
        // The read is over: the images it still holds (its last frame's, and those of frames
        // of a closed study never handed over) go, which a close of the study waits for,
        // while a download that still runs keeps the task.
        ReleaseFrame();
        ReleasePairs();
        if (m_arrivingRead) {
            // From here a duplicate would get nothing more from this task.
            CSingleLock lock(m_lock);
            WaitForLockHeld(&lock);
            m_arrivalFiled = true;
        }
        FinishUnlessClosing();
        Release();
    };
    // A read that gave its turn back files the rest of its image at once.
    if (std::exchange(m_turnGiven, false))
        filing();
    else
        CFilingTurns::Loads().Complete(turn, std::move(filing));
}

void CImageLoadTask::OnRecord(void*) { }
void CImageLoadTask::OnData(HttpDataRecord*) { }
void CImageLoadTask::OnProgress()
{
    UpdatePercent();
    StartArrivingRead();
}
void CImageLoadTask::OnErrorRecord(HttpErrorRecord* record)
{
    if (!m_background && record)
        GetErrorText(*record);
}
void CImageLoadTask::OnError(DWORD error, DWORD detail)
{
    const std::string failure = "Internet error " + std::to_string(error);
    if (!m_background)
        FormatInternetError(error, detail);
    if (m_arrivingRead) {
        // The read of the arriving object stops and reports the failure in its turn.
        ForgetDownload();
        EndArrival(failure);
        return;
    }
    if (!m_background)
        ReportObjectFailure(failure);
    OnDownloadFinished();
}

void CImageLoadTask::ReportObjectFailure(const std::string& failure)
{
    if (!m_document || !ReportsProgress() || IsCancelled())
        return;
    auto notice = std::make_unique<CFailedObjectNotice>();
    notice->generation = m_studyGeneration;
    notice->id = m_imageName;
    notice->loadNumber = m_index;
    notice->failure = failure;
    if (m_loader)
        notice->identity = m_loader->ReadFailedIdentity();
    SendImageNotice(kObjectFailedMessage, 0, std::move(notice));
}
void CImageLoadTask::OnDiscarded()
{
    if (m_arrivingRead) {
        ForgetDownload();
        EndArrival(std::string());
        return;
    }
    // The image will not come: its item of the loading progress ends all the same.
    OnDownloadFinished();
}
void CImageLoadTask::OnDownloadFinished()
{
    ForgetDownload();
    NotifyProgress();
    FinishUnlessClosing();
}
