// A request that records what its download tells it, for tests of the request core and the
// cached download against the scripted server.
#pragma once

#include "server/HttpRequest.h"

#include <atomic>
#include <string>

// Stands in for a concrete request in tests: its callbacks only count calls and keep the last
// values, so a test can check afterwards what a download reported. An error record is passed on to
// OnError, so either way of reporting raises the same count once. The counters are atomic because
// callbacks may come from another thread than the one that reads them. The optional destruction
// counter belongs to the test and must outlive the request, whose destructor raises it.
class RecordingRequest : public CHttpRequest
{
public:
    explicit RecordingRequest(std::atomic<int>* destroyed = nullptr)
        : m_destroyed(destroyed)
    {
    }
    ~RecordingRequest() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }

    void OnRecord(void*) override { }
    void OnComplete() override { ++completes; }
    void OnData(HttpDataRecord*) override { }
    void OnProgress() override
    {
        ++progress;
        lastReceived = m_received;
    }
    void OnErrorRecord(HttpErrorRecord* record) override { OnError(record->error, record->detail); }
    void OnError(DWORD e, DWORD d) override
    {
        ++errors;
        error = e;
        detail = d;
    }
    void OnDiscarded() override { ++discarded; }
    void Start(const char* address) override { SetAddress(address); }
    BOOL Merge(CHttpRequest*) override { return FALSE; }
    BOOL AllowsRanges() override { return allowRanges ? TRUE : FALSE; }
    void SetEmphasis(const std::string& value) override { emphasis = value; }

    std::atomic<int> completes { 0 };
    std::atomic<int> errors { 0 };
    std::atomic<int> progress { 0 };
    std::atomic<int> discarded { 0 };
    DWORD error = 0;
    DWORD detail = 0;
    DWORD lastReceived = 0;
    bool allowRanges = true;
    std::string emphasis;

private:
    std::atomic<int>* m_destroyed;
};
