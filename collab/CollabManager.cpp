#include "collab/CollabManager.h"

CCollabManager* GetCollabManager()
{
    return nullptr;
}
