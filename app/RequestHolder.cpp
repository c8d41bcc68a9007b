// Kept apart from the plug-in holders: only what carries server requests needs the
// request code.
#include "app/MessageHolders.h"

#include "server/HttpRequest.h"

CRequestHolder::CRequestHolder(CHttpRequest* request)
    : m_pRequest(request)
{
    if (m_pRequest)
        m_pRequest->AddRef();
}

CRequestHolder::~CRequestHolder()
{
    if (m_pRequest)
        m_pRequest->Release();
}
