// The job that moves the bytes of one server request into the request's cache block: asks for
// the next byte range, writes what arrives into the cache file behind its header with file
// writes (the download maps no view; readers' views show the bytes at once), keeps the
// header's counts current so that a broken transfer resumes where it stopped, and hands over
// to the request (OnComplete or OnError).
#pragma once

#include "platform/WinTypes.h"
#include "server/CacheFileHeader.h"
#include "server/ScheduledJob.h"

#include <cstdint>

#include <memory>
#include <string>

class CHttpRequest;
class CCacheBlock;
class CInternetRequest;

// Failure codes of the download.
constexpr DWORD kDownloadRangeAfterPresent = 70004;
constexpr DWORD kDownloadAvailableFailed = 70005;
constexpr DWORD kDownloadReadFailed = 70006;
constexpr DWORD kDownloadShort = 70007;
constexpr DWORD kDownloadNoMemory = 70008;
constexpr DWORD kDownloadHttpStatus = 71000;
constexpr DWORD kDownloadFileShort = 77006;
constexpr DWORD kDownloadStage = 80000;
constexpr DWORD kDownloadSkipFailed = 100000;
constexpr DWORD kDownloadBlockChanged = 1001;
constexpr DWORD kDownloadBlockChangedPresent = 1002;

// How far a transfer got: a failure without a code of its own is reported as kDownloadStage
// plus the stage, so the numbers are part of what users and logs see.
enum DownloadStage : DWORD {
    kStageStarting = 0,
    kStageAddress = 1, // splitting the request's address
    kStageAddressSplit = 2,
    kStageHeaders = 3, // building the request's header lines
    kStageOpening = 4, // sending the request
    kStageAnswer = 5, // reading the answer's header lines
    kStageAnswerTaken = 6, // length and range known
    kStageSkipping = 7, // dropping bytes the cache holds already
    kStageAvailable = 8, // asking how many bytes wait
    kStageReading = 9,
    kStageStored = 10,
    kStageReadDone = 11,
    kStageComplete = 12,
};

// Private message to the standby window: a proxy does not support partial reading.
constexpr UINT kRangeWarningMessage = 0xA00B;

class CCacheDownload : public CScheduledJob
{
public:
    enum RunResult : DWORD {
        kRunDone = 0,
        kRunFailed = 1,
        kRunNoMemory = 2,
        kRunAuthentication = 4,
        kRunErrorPage = 5,
    };

    CCacheDownload(CHttpRequest* request, BOOL counted, DWORD minimumSample, DWORD maximumPacket,
        DWORD packetDuration);
    ~CCacheDownload() override;

    DWORD Run() override;
    void Discard() override;

    CHttpRequest* GetRequest() const { return m_request; }
    DWORD GetStage() const { return m_stage; }

    // Longest answer without a length that is kept in memory until its end.
    static constexpr DWORD kMaxUnsizedAnswer = 256u << 20;

private:
    struct Attempt;
    DWORD RunAttempt(bool lastAttempt);
    void CopyLocalFile(const std::string& path);
    // Stores count bytes at offset of the block's data; a failed write fails the attempt.
    void StoreBytes(std::uint64_t offset, const void* bytes, size_t count);
    // Stores the count of bytes present, after the bytes it counts.
    void StorePresent(DWORD present);
    // Fails the attempt when the block is read while it arrives (its file must stay).
    void CheckBlockUnread() const;
    // The block's header as the download keeps it: read from the block (or blank for a new
    // one) and dropped at the end of an attempt.
    void TakeHeader(bool read);
    void DropHeader();
    // Takes the request's new block, of the object's capacity, with its header begun.
    void TakeNewBlock(const std::string& address, DWORD total);
    // Begins the block's header for the object at address of total bytes and stores it.
    void StartHeader(const std::string& address, DWORD total);
    // The bytes present belong to another version of the object than the answer's: the block
    // starts empty again (an object read while it arrives fails instead).
    void StartOver(const std::string& address);
    // A partial answer that continues another version of the object than the bytes held:
    // told by the validator when the held bytes have one, else by the object's length.
    bool ResumesAnotherVersion(const std::string& heldValidator, DWORD knownTotal) const;
    void CheckAbort() const;
    // Aborted, its request cancelled, or the request belongs to a study closed since the run
    // began: what is still to come is wanted by nobody.
    bool ShouldStop() const;
    // A download for an image of the user's study, closed since the run began.
    bool IsStale() const;
    void PauseBeforeRetry(int milliseconds);
    DWORD PacketSize() const;

    BOOL m_counted = FALSE;
    CHttpRequest* m_request = nullptr;
    // Set when the run begins: a download for an image of the user's study, and the study's
    // generation.
    bool m_foreground = false;
    WORD m_generation = 0;
    DWORD m_total = 0;
    DWORD m_present = 0;
    DWORD m_capacity = 0;
    DWORD m_minimumSample = 0;
    DWORD m_maximumPacket = 0;
    DWORD m_packetDuration = 0;
    CCacheBlock* m_block = nullptr;
    std::uint64_t m_writeAt = 0;
    BYTE m_headerBytes[kCacheHeaderSize] = {};
    std::unique_ptr<CCacheFileHeader> m_header; // over m_headerBytes while taken
    std::unique_ptr<CInternetRequest> m_connection;
    // The validator of the answer being read (a strong ETag, else Last-Modified); kept in
    // the header of a block that the answer begins.
    std::string m_answerValidator;
    DWORD m_stage = kStageStarting;
};
