/*
 * Decodes the bytes a request has received so far into the job's output block and reports the
 * outcome to that request. Each Run ends in either DecodeFailed or DecodeResult, and the
 * destructor follows with DecodeJobEnded, so the request must still exist when the job is
 * destroyed.
 */
#include "server/JpegDecodeJob.h"

#include "base/JobCounters.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/ImageDataRequest.h"
#include "server/ImageNotices.h"
#include "server/JpegStreamDecoder.h"

#include <memory>

CJpegDecodeJob::CJpegDecodeJob(CImageDataRequest* request)
    : CImageDecodeJob(request, g_jobCounters.foregroundDecodeJobs)
    , m_request(request)
{
}

CJpegDecodeJob::~CJpegDecodeJob()
{
    m_request->DecodeJobEnded(this);
}

// A pass that never ran ends in the destructor's DecodeJobEnded.
void CJpegDecodeJob::Discard()
{
    CScheduledJob::Discard();
}

DWORD CJpegDecodeJob::Run()
{
    CCacheBlock* compressed = m_request->GetTransferBlock();
    if (!compressed || !m_output) {
        m_request->DecodeFailed(CJpegStreamDecoder::kOtherFailure);
        return 0;
    }
    // Keeps the block alive for the whole pass; the inner scope ends first, so both block
    // references are gone before the matching Release.
    compressed->AddRef();
    bool ok = false;
    int error = 0;
    DWORD taken = 0;
    {
        CCacheBlockRef in(compressed);
        CCacheBlockRef out(m_output);
        std::unique_ptr<CCacheFileHeader> header(in.GetHeader());
        // Only the bytes present when the pass began: the download may be appending.
        const DWORD present = header ? header->GetBytesPresent() : 0;
        // Once the whole transfer is there, a stream that ends before its picture does failed.
        const DWORD total = header ? header->GetTotalSize() : 0;
        // With 5000 of 8000 bytes present, running out of data is no failure; with all 8000
        // present, the picture must be complete. An unknown total of 0 never counts as whole.
        const bool whole = total > 0 && present >= total;
        const DWORD area = m_request->GetDecompressedSize();
        if (in.GetData() && out.GetData()) {
            CJpegStreamDecoder decoder;
            const bool full = !m_request->IsThumbnail();
            // Called from inside Decode, before the first row is written; a thumbnail's dimensions
            // are not passed on as the image size.
            decoder.SetGeometryCallback([this, full](int width, int height) {
                if (full)
                    m_request->SetImageSize(width, height);
            });
            ok = decoder.Decode(in.GetData(), present, out.GetData(), area, whole);
            error = decoder.ErrorCode();
            taken = decoder.InputReported();
        } else {
            error = CJpegStreamDecoder::kOtherFailure;
        }
    }
    compressed->Release();
    if (!ok) {
        m_request->DecodeFailed(error);
        return 0;
    }
    m_request->DecodeResult(taken);
    if (m_request->IsCurrentForeground())
        SendImageNotice(kImageLoadedMessage, kImageLoadedWord,
            MakeCompressionInfo(
                m_request, m_request->IsThumbnail(), 1, taken, m_request->m_size, TRUE));
    return 0;
}
