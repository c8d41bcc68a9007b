/*
 * Finds the request already running for an address and releases the reference from that lookup
 * only after Merge has used it.
 */
#include "server/JoinRunningRequest.h"

#include "server/HttpRequest.h"
#include "server/PumpList.h"

bool JoinRunningRequest(CPumpList* pumps, CHttpRequest* request)
{
    if (!pumps)
        return false;
    CHttpRequest* other = pumps->FindByCacheName(request->GetAddress());
    if (!other)
        return false;
    const bool joined
        = other != request && (request->IsBackground() || other->Merge(request) != FALSE);
    other->Release();
    return joined;
}
