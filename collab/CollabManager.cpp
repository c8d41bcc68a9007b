#include "collab/CollabManager.h"

namespace
{

CCollabManager* g_manager = nullptr;

} // namespace

CCollabManager* GetCollabManager()
{
    return g_manager;
}

void SetCollabManager(CCollabManager* manager)
{
    g_manager = manager;
}
