// The application's side of what tests ask of the hosts (support/TestHosts.h): its own locks
// and managers.
#include "tests/support/TestDocument.h"
#include "tests/support/TestHosts.h"

#include "app/QBApp.h"
#include "data/ReleaseWorker.h"
#include "server/CacheManager.h"
#include "server/MemoryManager.h"

void EnsureTestLocks()
{
    g_app.CreateLocks();
}

void LendCacheManager(CCacheManager* manager)
{
    CReleaseWorker::Instance().WaitIdle(); // freed pixels report to the managers
    g_app.m_pCacheManager.release();
    g_app.m_pCacheManager.reset(manager);
}

void LendMemoryManager(CMemoryManager* manager)
{
    CReleaseWorker::Instance().WaitIdle();
    g_app.m_pMemoryManager.release();
    g_app.m_pMemoryManager.reset(manager);
}

void SetTestDocument(CDicomDoc* document)
{
    g_app.m_pStudyDoc = document;
}
