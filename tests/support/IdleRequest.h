// A request that does nothing when called back: tests look only at what the scheduler and
// the images do with it (its priority, its place in a list).
#pragma once

#include "server/HttpRequest.h"

#include <memory>

class CIdleRequest : public CHttpRequest
{
public:
    void OnRecord(void*) override { }
    void OnComplete() override { }
    void OnData(HttpDataRecord*) override { }
    void OnProgress() override { }
    void OnErrorRecord(HttpErrorRecord*) override { }
    void OnError(DWORD, DWORD) override { }
    void OnDiscarded() override { }
    void Start(const char*) override { }
    BOOL Merge(CHttpRequest*) override { return FALSE; }
};

struct IdleRequestRelease {
    void operator()(CHttpRequest* request) const { request->Release(); }
};
using IdleRequestPtr = std::unique_ptr<CIdleRequest, IdleRequestRelease>;
