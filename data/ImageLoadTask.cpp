#include "data/ImageLoadTask.h"

#include "base/LockHolder.h"
#include "data/ColorImage.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomFile.h"
#include "data/DicomImageLoader.h"
#include "data/FilingTurns.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "data/StudyHost.h"
#include "data/TransferKind.h"
#include "platform/MappedFile.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/DicomImageRequest.h"
#include "server/DownloadFrameRequest.h"
#include "server/ImageDataRequest.h"
#include "server/ImageNotices.h"
#include "server/ServerHost.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{

constexpr uint32_t kWideHistogram = 65536;
constexpr uint32_t kNarrowHistogram = 256;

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
