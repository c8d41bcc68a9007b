// A load task that files every frame into an image of its own, so that pixel buffers are
// made and filled as a foreground load does, and lets go of each frame it hands over.
#pragma once

#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/ImageLoadTask.h"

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
