// The application's side of what tests ask of the hosts (support/TestHosts.h): its own locks
// and managers.
#include "tests/support/TestDocument.h"
#include "tests/support/TestHosts.h"

#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "data/ReleaseWorker.h"
#include "server/CacheManager.h"
#include "server/MemoryManager.h"

void EnsureTestLocks()
{
    AppLocks().CreateLocks();
}

void LendCacheManager(CCacheManager* manager)
{
    CReleaseWorker::Instance().WaitIdle(); // freed pixels report to the managers
    AppJobs().m_pCacheManager.release();
    AppJobs().m_pCacheManager.reset(manager);
}

void LendMemoryManager(CMemoryManager* manager)
{
    CReleaseWorker::Instance().WaitIdle();
    AppJobs().m_pMemoryManager.release();
    AppJobs().m_pMemoryManager.reset(manager);
}

void SetTestDocument(CDicomDoc* document)
{
    AppDocument().m_pStudyDoc = document;
}
