// A load task that files every frame into an image of its own, so that pixel buffers are
// made and filled as a foreground load does, and lets go of each frame it hands over; and one
// that keeps a copy of the samples of each frame it hands over.
#pragma once

#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/ImageLoadTask.h"

#include <mutex>
#include <vector>

class CFileAndDropTask : public CImageLoadTask
{
public:
    CFileAndDropTask()
        : CImageLoadTask(nullptr, 0, 0)
    {
    }
    ~CFileAndDropTask() override
    {
        for (CDcvImage* image : m_filed)
            image->Release();
    }

protected:
    CDcvImage* FileLoadedImage(CImageRecord*) override
    {
        auto* image = new CDcvImage();
        m_filed.push_back(image);
        return image;
    }
    void HandOverPair(CProducedPair pair, CImageRecord*) override
    {
        pair.pixels->Release();
        pair.image->Release();
    }

private:
    std::vector<CDcvImage*> m_filed;
};

class CFrameKeepingTask : public CFileAndDropTask
{
public:
    // The samples of the frames handed over so far, in the order they were.
    std::vector<std::vector<BYTE>> Frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

protected:
    void HandOverPair(CProducedPair pair, CImageRecord* record) override
    {
        {
            CScopedDataLock lock(pair.pixels);
            const BYTE* data = pair.pixels->GetData();
            std::lock_guard<std::mutex> frames(m_mutex);
            m_frames.emplace_back(data, data + (data ? pair.pixels->GetBufferSize() : 0));
        }
        CFileAndDropTask::HandOverPair(pair, record);
    }

private:
    std::mutex m_mutex;
    std::vector<std::vector<BYTE>> m_frames;
};
