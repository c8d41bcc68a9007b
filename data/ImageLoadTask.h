// The request that brings one DICOM image into the data model. This holds the frame
// operations the loader calls back while it reads an object: a pixel object per frame,
// the sample sinks, the frame's measured range, signedness, stored bits and best windows.
// The download side of the request (start, take-over, completion) builds on the request base.
#pragma once

#include "data/FramePixels.h"
#include "platform/WinTypes.h"
#include "server/HttpRequest.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CCacheBlock;
class CDicomDoc;
class CDicomFile;
class CDicomImage;
class CDcvImage;
class CDicomImageLoader;
class CFilingTurns;
struct CImageRecord;

// Width and centre of one best window.
struct CBestWindow {
    int32_t width = 0;
    int32_t centre = 0;
};
using CBestWindows = std::array<CBestWindow, 10>;

// An image and the pixel object of one of its frames, each held by one reference.
struct CProducedPair {
    CDcvImage* image = nullptr;
    CDicomImage* pixels = nullptr;
};

class CImageLoadTask : public CHttpRequest
{
public:
    // Load kinds: 0 the user's study, 1 prefetch check, 2 prefetch fetch.
    CImageLoadTask(CDicomDoc* document, int index, int loadFlags);
    ~CImageLoadTask() override;

    int GetLoadKind() const { return m_loadKind; }
    void SetLoadKind(int kind);
    void SetServerParts(
        const std::string& scheme, const std::string& host, WORD port, const std::string& path);
    // Set by the study descriptor on streamed requests.
    void SetSectionValues(
        const std::string& compression, const std::string& radiologists, BOOL local);
    const std::string& GetCompressionName() const { return m_compressionName; }
    const std::string& GetRadiologists() const { return m_radiologists; }
    BOOL IsLocal() const { return m_local; }
    const std::string& GetBaseAddress() const { return m_baseAddress; }
    const std::string& GetImageName() const { return m_imageName; }
    int GetIndex() const { return m_index; }
    CDicomDoc* GetDocument() const { return m_document; }

    // Binds a loader to a file built by a plug-in; the file stays with its maker.
    void AddNewFile(CDicomFile* file);

    CDicomImageLoader* GetLoader() const { return m_loader.get(); }
    void SetLoader(std::unique_ptr<CDicomImageLoader> loader);
    CDicomFile* GetCompanionFile() const { return m_companionFile.get(); }
    // Takes the file over.
    void SetCompanionFile(CDicomFile* file);

    // Frame operations, called by the loader while it walks the dataset.
    virtual void CreatePixelObjects(CImageRecord* record);
    virtual void ProcessData(CImageRecord* record);
    virtual void DeliverPixels(CImageRecord* record);
    virtual void PutPixelByte(BYTE value);
    virtual void PutPixelBytes(const BYTE* bytes, DWORD count);
    virtual void PutPixelWords(const WORD* words, DWORD count);
    virtual void FinishPixels();
    void FinishFrame();
    // The loader has read the bytes from..to of the object's data and will not read them
    // again: a cache view of them may let their pages go.
    void ReleaseReadData(uint64_t from, uint64_t to);
    // The loader needs the bytes of the data up to end. For an object read while it arrives,
    // waits until they are in; false when they will not come (its download failed or stopped,
    // the load was cancelled or its study closed). True at once for complete data.
    bool WaitForData(uint64_t end);

    // Objects of at least this many bytes are read while they arrive (when their layout
    // allows it), from at most this many leading bytes looked at for their pixel data.
    static constexpr uint64_t kLeastArrivingRead = uint64_t(16) << 20;
    static constexpr size_t kArrivingHeadBytes = size_t(1) << 20;

    // Ten best windows from a histogram of n entries over the values lo..hi; entries of
    // negative values sit at n + value. The histogram is compressed in place. counted, when
    // given, holds the values of every sample counted: the entries of no other are looked at.
    static CBestWindows ComputeWindows(uint32_t* histogram, int32_t lo, int32_t hi, uint32_t n,
        const CSampleStatistics* counted = nullptr);

    // Read the data now, file what was read later: frames are filed, referenced data
    // requested and the pixels handed over by FileReadFrames, which loads that read their
    // data side by side call one at a time, in the order they completed.
    void SetDeferredFiling(bool deferred) { m_deferFiling = deferred; }
    void FileReadFrames();
    // Reads the complete data of the block with filing deferred; FileInTurn then files what
    // was read once the turns before it were filed, tells the viewer and ends the task. Once
    // the turn is due while the data are still read, the frames are filed as they are begun.
    void ReadData(CCacheBlock* block, CFilingTurns& turns, uint64_t turn);
    void FileInTurn(uint64_t turn);

    int GetFrameCount() const { return m_frameCount; }
    CDicomImage* GetFramePixels() const { return m_framePixels; }
    CDcvImage* GetFrameImage() const { return m_frameImage; }
    size_t GetProducedPairCount() const { return m_pairs.size(); }

    // Request base operations; the download side completes them.
    void OnRecord(void* record) override;
    void OnComplete() override;
    void OnData(HttpDataRecord* record) override;
    void OnProgress() override;
    void OnErrorRecord(HttpErrorRecord* record) override;
    void OnError(DWORD error, DWORD detail) override;
    void OnDiscarded() override;
    void Start(const char* address) override;
    // The request base's take-over of a duplicate is the task's TakeOver.
    BOOL Merge(CHttpRequest* other) final { return TakeOver(other); }
    // Takes over a task started later for the same object (its document); false when this
    // one was cancelled.
    virtual BOOL TakeOver(CHttpRequest* duplicate);
    void Cancel() override;
    // Tells the master frame that the study changed (a foreground task of the current study).
    void NotifyProgress();
    // The same notice queued behind what the load posted, for a load that read its data: in
    // its filing turn a wait for the interface thread would hold every later load's filing,
    // and a load read at once tells the same.
    void PostProgressEnd();
    // An answer that refused the session: the object is asked for again under the session a
    // sign-on opens, or, when no sign-on mends the refusal, the load ends. True when the
    // answer was such a refusal.
    bool RetryAfterRefusal();
    // Reports a failure of a foreground load as an internet error, tells the master frame and
    // finishes the request.
    virtual void OnFailure(DWORD code, DWORD detail);

    // The priority of the job that starts a referenced frame's full request: its own, less
    // 170 for a background load, and never one a scheduler would leave waiting for ever.
    static LONG FrameJobPriority(const CHttpRequest* full);

    // Priorities of the task's own download. A foreground download goes before the load jobs
    // still waiting (CImageLoadJob::kForegroundPriority), so that the images of a study come
    // in as their loads start, not only after every load has started.
    static constexpr LONG kForegroundDownloadPriority = 442;
    static constexpr LONG kBackgroundDownloadPriority = 270;

    // Failure codes of referenced frames whose sample format no pixel object holds.
    static constexpr DWORD kFailureOneSample = 33;
    static constexpr DWORD kFailureThreeSamples = 34;
    static constexpr DWORD kFailureOtherSamples = 35;
    static constexpr DWORD kFailureFullImage = 99099;
    static constexpr DWORD kFailureThumbnail = 99199;

protected:
    // Completes from the cache or downloads (again) from the first byte.
    void Download();
    // Posts the frames read since the last notice.
    void AnnounceFrames();
    void UpdatePercent();

    std::string m_compressionName;
    std::string m_radiologists;
    BOOL m_local = FALSE;
    std::string m_baseAddress;
    std::string m_startAddress;
    DWORD m_percent = 0;
    long long m_percentTime = 0;

    // Files the frame's image into its study; null when it cannot be filed (and always
    // without a document).
    virtual CDcvImage* FileLoadedImage(CImageRecord* record);
    // Hands one produced pair to the viewer, which binds the pixels and releases the pair.
    virtual void HandOverPair(CProducedPair pair, CImageRecord* record);
    // Starts the thumbnail request of a referenced frame here and queues the full one; the
    // requests' creation references are theirs to give back when they finish.
    virtual void StartFrameRequests(CHttpRequest* full, CHttpRequest* thumbnail);
    // Called when the download job ends: the job is deleted afterwards.
    void ForgetDownload();
    // The download ended without data to read (failed or dropped unrun): the image's progress
    // item ends and the task finishes.
    void OnDownloadFinished();
    // After a load or download of the user's study that failed: the object is shown as failed
    // in its series rather than missing.
    void ReportObjectFailure(const std::string& failure);
    bool IsCurrent() const;
    // Progress goes to the viewer only for the user's study of the current generation.
    bool ReportsProgress() const;

    std::unique_ptr<CDicomImageLoader> m_loader;
    // The object's file, held by the image of every frame once the first one took it over.
    std::shared_ptr<CDicomFile> m_objectFile;
    int m_loadResult = 0; // of the last Load; reported when the read frames are filed
    bool m_frameStarted = false;
    int m_frameCount = 0;
    std::unique_ptr<CDicomFile> m_companionFile;
    CDicomDoc* m_document = nullptr;
    int m_index = 0;
    std::string m_imageName;
    int m_framesReported = 0;
    int m_loadKind = 0;
    bool m_downloadEnded = false; // under the request lock; a new download clears it

    // The current frame: the task holds one reference on each.
    CDcvImage* m_frameImage = nullptr;
    CDicomImage* m_framePixels = nullptr;
    CCacheBlock* m_pixelBlock = nullptr;
    bool m_frameWritten = false; // samples have gone into the current frame's buffer
    // The buffer may still hold bytes of an earlier image: a frame that arrives whole
    // overwrites them all, anything else clears them first.
    bool m_bufferUncleared = false;
    std::deque<CProducedPair> m_pairs;
    // While pairs are handed over: the record copy their display set-up shares.
    std::shared_ptr<CImageRecord> m_deliveredRecord;

    CSampleStatistics m_stats;
    int m_sampleWidth = 0;
    // 8-bit frames keep their range in the histogram (read when the frame ends); 16-bit ones
    // take it in m_stats as they count.
    bool m_rangeInHistogram = false;
    // The values counted in m_histogram by frames that ended since the table was taken.
    CSampleStatistics m_tableCounted;
    std::vector<WORD> m_skipped; // samples left out of the statistics
    // A frame that arrived whole has its range settled and its samples shifted on arrival.
    bool m_rangeSettled = false;
    CFrameRange m_settledRange;
    bool m_shiftApplied = false;

    uint16_t m_columns = 0;
    uint16_t m_rows = 0;
    uint16_t m_bitsStored = 0;
    int m_bytesPerPixel = 0;
    int m_samplesToSkip = 16;
    // The current frame's samples that were left out of its statistics.
    CSampleStatistics m_skippedStats;
    double m_rescaleIntercept = 0.0;
    double m_rescaleSlope = 1.0;
    size_t m_frameSize = 0;
    int32_t m_colourKind = 1;
    int32_t m_invert = 0;
    uint16_t m_samplesPerPixel = 1;
    int32_t m_formatCode = 0;
    uint16_t m_pixelRepresentation = 0;
    std::string m_modality;
    std::vector<uint32_t> m_histogram;
    bool m_histogramLive = false; // the current frame's counts are in m_histogram
    // A frame begun while filing waits: the record as it stood then.
    struct CReadStep {
        std::unique_ptr<CImageRecord> record;
        int frameCount = 0;
        CDicomImage* pixels = nullptr; // with its filled buffer; null when none was made
    };
    bool m_deferFiling = false;
    CFilingTurns* m_turns = nullptr; // while the read holds a filing turn: m_turn of these
    uint64_t m_turn = 0;
    std::vector<CDcvImage*> m_imagesAwaitingFile; // filed during the read, one reference each
    bool m_pixelsRead = false; // the frames read are handed over when filed
    bool m_noPixelsRead = false; // the object had no pixel data: counted when filed
    std::vector<CReadStep> m_readSteps;
    std::unique_ptr<CImageRecord> m_referencedRead; // referenced data met while filing waits

private:
    CCacheBlock* m_readBlock = nullptr; // whose data the loader reads, while it reads them
    // Reading while the object arrives: once the head of a long object is in, its read is
    // queued at once and waits for each frame's bytes; the download goes on beside it, and
    // the read ends the task (its filing turn reports a failure of the download).
    void StartArrivingRead();
    // No more bytes will come for the read: with the failure to report, if any.
    void EndArrival(const std::string& failure);
    bool m_arrivalLooked = false; // on the download's thread: the object was judged
    std::atomic<bool> m_arrivingRead { false }; // queued; the read owns the end of the task
    std::atomic<bool> m_arrivalEnded { false };
    bool m_readingArrival = false; // on the read's thread, while the loader reads
    // Once its image is filed, the read gives its filing turn back (on the read's thread).
    void GiveTurnBackOnceFiled();
    bool m_turnGiven = false;
    bool m_arrivalFiled = false; // under the request lock: the read filed its last
    CCacheBlock* m_arrivalBlock = nullptr; // one reference, while the read may wait on it
    std::mutex m_arrivalMutex;
    std::string m_arrivalFailure; // under m_arrivalMutex
    // While filing waits: when the read's turn has come, the frames read so far are filed and
    // the later ones are filed as they are begun.
    void FileOnceDue();
    // Files the frames read while filing waited.
    void FileReadSteps();
    // The image a frame was filed into becomes the current frame's.
    void AdoptFrameImage(CDcvImage* image);
    // Gives a frame's image the object's file (the first frame's image takes it from the loader).
    void GiveObjectFile(CDcvImage* image);
    void ReleaseFrame();
    // Lets go of the pairs not handed over.
    void ReleasePairs();
    void AddHistogramRange();
    // The statistics with the samples left out of them.
    CSampleStatistics AllSamples() const;
    void WriteSamples(const BYTE* bytes, DWORD count);
    void ClearUnwrittenBuffer();
};
