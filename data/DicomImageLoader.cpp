#include "data/DicomImageLoader.h"

CDicomImageLoader::CDicomImageLoader(const BYTE* buffer, DWORD size, CImageLoadTask* task)
    : m_buffer(buffer), m_bufferSize(size), m_task(task)
{
    Reset();
}

CDicomImageLoader::CDicomImageLoader(CDicomFile* file, CImageLoadTask* task) : m_task(task), m_file(file)
{
    Reset();
}

CDicomImageLoader::~CDicomImageLoader() = default;

void CDicomImageLoader::Reset()
{
    m_record = CImageRecord();
    m_record.ultrasoundRegions.push_back(CUltrasoundRegion());
}

int CDicomImageLoader::Load() { return kNoFile; }
void CDicomImageLoader::SetActualBitsUsed(uint16_t) { }
void CDicomImageLoader::SetPixelRepresentation(uint16_t v) { m_record.pixelRepresentation = v; }
void CDicomImageLoader::SetBitsStored(uint16_t v) { m_record.bitsStored = v; }
void CDicomImageLoader::SetHighBit(uint16_t v) { m_record.highBit = v; }
void CDicomImageLoader::AppendMinValue(int32_t v) { m_record.minValues.push_back(v); }
void CDicomImageLoader::AppendMaxValue(int32_t v) { m_record.maxValues.push_back(v); }
void CDicomImageLoader::AppendBestWindow(int32_t) { }
void CDicomImageLoader::AppendBestLevel(int32_t) { }
void CDicomImageLoader::PassPrivateValues() { }
