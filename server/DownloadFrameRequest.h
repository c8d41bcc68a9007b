// The request of a frame or thumbnail sent as the compressed transfer kind 2: the transfer
// arrives in ranges into its "cmp" cache file, and each time the bytes present pass the end
// of a quality level a decoding turn (CDownloadJob on "ProcScheduler") decodes them into the
// decompressed object, so that the frame improves level by level.
#pragma once

#include "server/ImageRequest.h"

#include <string>
#include <vector>

class CDownloadJob;

struct CFrameLevel {
    DWORD first = 0;
    DWORD last = 0;
    DWORD divisor = 0;
    LONG priority = 0;
};

class CDownloadFrameRequest : public CImageRequest
{
public:
    static constexpr int kMaxLevels = 7;

    CDownloadFrameRequest(const char* identifier, CDcvImage* image, CDicomImage* pixels,
        DWORD expectedSize, DWORD decompressedSize, int frameNumber, BOOL thumbnail,
        int qualityIndex);
    ~CDownloadFrameRequest() override;

    // The levels of a transfer: one per divisor 200 .. 10 whose end lies below the target,
    // then a last one up to the target.
    static std::vector<CFrameLevel> BuildLevelTable(
        DWORD expectedSize, DWORD target, DWORD quality);

    std::string BuildDecompressedKey(const std::string& identifier, int frameNumber) override;
    DWORD ClampLength(DWORD length) override;
    void ApplyTotalSize() override;
    DWORD OnDecoded(DWORD length) override;

    void OnComplete() override;
    void Cancel() override;
    void SetEmphasis(const std::string& value) override { m_emphasis = value; }

    // Called by a decoding turn: decodes the transfer bytes present into the decompressed
    // object and reports the decoded length.
    void DecodeTurn(CDownloadJob* job);
    // A decoding turn that never ran.
    void DecodeDiscarded(CDownloadJob* job);
    // Fetches the transfer again from its first byte, asking the server to make it anew: the
    // levels start over, a thumbnail keeps showing what it had. Used once when a whole
    // transfer does not decode (damaged on the way or in the cache). False when the request
    // has failed, was cancelled or holds no transfer.
    bool Restart();

    DWORD GetTarget() const { return m_lengthLimit; }
    const std::vector<CFrameLevel>& GetLevels() const { return m_levels; }
    int GetCurrentLevel() const { return m_currentLevel; }
    const std::string& GetDecodeError() const { return m_decodeError; }

protected:
    // A download that ends early fails the frame.
    void MarkDownloadEnded() override { m_failed = 1; }
    CScheduledJob* NewDecodeJob() override;

private:
    DWORD Quality() const;
    DWORD DecodedTarget() const;

    std::vector<CFrameLevel> m_levels;
    int m_currentLevel = 0;
    int m_lastLevel = 0;
    BYTE m_firstCompletion = 1;
    std::string m_emphasis;
    int m_qualityIndex = 0;
    std::string m_decodeError;
};
