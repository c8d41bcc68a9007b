#include "data/ImageLoadTask.h"

#include "data/DicomImageLoader.h"

CImageLoadTask::CImageLoadTask(CDicomDoc* document, int index, int loadFlags)
    : m_document(document), m_index(index), m_loadKind(loadFlags)
{
}

CImageLoadTask::~CImageLoadTask() = default;

void CImageLoadTask::SetLoader(std::unique_ptr<CDicomImageLoader> loader) { m_loader = std::move(loader); }
void CImageLoadTask::SetCompanionFile(CDicomFile*) { }
bool CImageLoadTask::IsCurrent() const { return !m_cancelled; }
void CImageLoadTask::CreatePixelObjects(CImageRecord*) { }
void CImageLoadTask::ProcessData(CImageRecord*) { }
void CImageLoadTask::DeliverPixels(CImageRecord*) { }
void CImageLoadTask::PutPixelByte(BYTE) { }
void CImageLoadTask::PutPixelBytes(const BYTE*, DWORD) { }
void CImageLoadTask::PutPixelWords(const WORD*, DWORD) { }
void CImageLoadTask::FinishPixels() { }
void CImageLoadTask::FinishFrame() { }
void CImageLoadTask::ReleaseResources() { }
void CImageLoadTask::MeasureByte(BYTE) { }
CBestWindows CImageLoadTask::ComputeWindows(uint32_t*, int32_t, int32_t, uint32_t) { return {}; }
