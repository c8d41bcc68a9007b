/*
 * Lets a test follow study loading from outside: whether jobs remain, how many images are filed,
 * and how they are arranged. The walks over studies, groups and images hold the image list lock,
 * since workers can change those lists meanwhile.
 */
#include "support/StudyLoads.h"

#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "base/LockHolder.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "server/JobScheduler.h"

bool StudyLoadsRunning()
{
    // A scheduler that does not exist counts as idle. The answer holds only for the moment of
    // asking.
    return (AppJobs().m_pStartScheduler && AppJobs().m_pStartScheduler->GetJobCount() > 0)
        || (AppJobs().m_pProcScheduler && AppJobs().m_pProcScheduler->GetJobCount() > 0);
}

// Images are written as series:instance in list order. Study key K with two groups gives "K:[2:1
// 2:2 ][3:1 ]"; without keys, studies follow each other unmarked.
std::string StudyLayout(const CDicomDoc& document, bool studyKeys)
{
    std::string text;
    CAppLockHolder lock(AppLocks().m_pImageListMutex); // load workers may still file images
    for (CDcvStudy* study : document.GetStudies()) {
        if (studyKeys)
            text += study->GetStudyKey() + ":";
        for (CDcvGroup* group : study->GetGroups()) {
            text += "[";
            for (CDcvImage* image : group->GetImages())
                text += std::to_string(image->GetSeriesNumber()) + ":"
                    + std::to_string(image->GetInstanceNumber()) + " ";
            text += "]";
        }
    }
    return text;
}

// Gives 0 if there is no template or document yet, so it can be asked before loading starts. An
// image listed in two groups counts twice.
int FiledImageCount()
{
    CDicomDoc* document
        = AppDocument().m_pDocTemplate ? AppDocument().m_pDocTemplate->GetDocument() : nullptr;
    if (!document)
        return 0;
    int filed = 0;
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    for (CDcvStudy* study : document->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            filed += int(group->GetImages().size());
    return filed;
}
