// What the images of a closing study leave behind, their DICOM files and pixel objects, is let
// go on a thread of its own: the study is gone for everyone as soon as the document let go of
// it, and the user does not wait for thousands of data sets and pixel buffers to be freed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CDicomFile;
class CDicomImage;

class CReleaseWorker
{
public:
    static CReleaseWorker& Instance();

    // While one of these lives (anywhere), the teardown of images hands what they held to the
    // worker; otherwise it is let go at once.
    class CDeferScope
    {
    public:
        CDeferScope();
        ~CDeferScope();
        CDeferScope(const CDeferScope&) = delete;
        CDeferScope& operator=(const CDeferScope&) = delete;
    };
    static bool Deferring();

    // The worker lets go of the file (the last holder deletes it).
    void Hand(std::shared_ptr<CDicomFile> file);
    // The worker releases the caller's reference. The cache must see the file of pixels over
    // a cache file closed when the study's close returns: it is let go at once, and only the
    // memory of its view is left to the worker (pixels that others still hold are released
    // at once instead).
    void Hand(CDicomImage* pixels);

    // Returns when everything handed over so far is gone. The managers that pixel buffers
    // report to wait for this before they go.
    void WaitIdle();
    // Objects handed over and not yet let go.
    std::size_t Pending() const;

    ~CReleaseWorker();

private:
    CReleaseWorker() = default;
    struct CBatch {
        std::vector<std::shared_ptr<CDicomFile>> files;
        std::vector<CDicomImage*> pixels;
        bool Empty() const { return files.empty() && pixels.empty(); }
    };
    void StartLocked();
    // Starts the worker on what was handed over while deferring.
    void Wake();
    void Run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    CBatch m_waiting;
    std::size_t m_pending = 0; // waiting plus being released
    bool m_stop = false;
    std::thread m_thread;
};
