// The reader of a streamed study answer: an optional count section ('T'), then either plain
// records ('F'/'R') or a compressed section ('L', through CLzsDecoder) whose output is read
// as plain records. Each complete record (name, DICOM bytes) goes to the stream's target.
#pragma once

#include "platform/WinTypes.h"
#include "server/LzsDecoder.h"
#include "server/StreamSink.h"

#include <string>
#include <vector>

// What the readers tell the image stream.
class IImageStreamTarget
{
public:
    virtual void AnnounceImages(int count) = 0;
    virtual void FinishImage() = 0;
    // One complete record: the name and the bytes of one DICOM file.
    virtual void DeliverImage(std::string name, const BYTE* data, DWORD length) = 0;
    // The plain-record form of the stream, as it passes the record reader.
    virtual void ReceiveBytes(const BYTE* data, DWORD length) = 0;

protected:
    ~IImageStreamTarget() = default;
};

// A growable byte field that waits for an expected number of bytes. Memory grows with the
// bytes that arrive, never with the length a peer claims.
class CStreamField
{
public:
    void Expect(DWORD length);
    // Takes bytes up to the expected length; returns how many were taken.
    DWORD Fill(const BYTE* data, DWORD length);
    // Takes bytes from data[at] on, moving `at` past them; true once the field is full.
    bool FillFrom(const BYTE* data, DWORD length, DWORD& at);
    // Expects as many bytes as the full four-byte field states; false when that is more
    // than `limit`.
    bool ExpectStated(DWORD limit);
    bool IsFull() const { return m_filled == m_expected; }
    const BYTE* Data() const { return m_data.data(); }
    DWORD Filled() const { return m_filled; }
    DWORD Expected() const { return m_expected; }
    // The first four bytes as a little-endian number.
    DWORD AsDword() const;

private:
    std::vector<BYTE> m_data;
    DWORD m_expected = 0;
    DWORD m_filled = 0;
};

// Longest image name and DICOM record a stream may carry.
constexpr DWORD kMaxStreamNameLength = 4096;
constexpr DWORD kMaxStreamRecordLength = 1024u * 1024u * 1024u;

class CStreamRecordReader : public CStreamSink
{
public:
    explicit CStreamRecordReader(IImageStreamTarget* target)
        : m_target(target)
    {
    }

    void Begin() override { }
    // Cuts records; false only once a record claims more than a record may hold.
    BOOL Write(const BYTE* data, DWORD length) override;
    // True when the stream ended between records.
    BOOL End() override { return BetweenRecords() && !m_failed ? TRUE : FALSE; }

    bool BetweenRecords() const { return m_state == kLead; }
    bool IsFailed() const { return m_failed; }
    // Bytes of the current record's data received so far, and its length (0 before it is known).
    DWORD CurrentReceived() const { return m_state == kData ? m_field.Filled() : 0; }
    DWORD CurrentLength() const { return m_state == kData ? m_field.Expected() : 0; }

private:
    enum State { kLead, kNameLength, kName, kDataLength, kData };

    IImageStreamTarget* m_target;
    State m_state = kLead;
    CStreamField m_field;
    std::string m_name;
    bool m_failed = false;
};

class CStreamCountReader
{
public:
    explicit CStreamCountReader(IImageStreamTarget* target)
        : m_target(target)
    {
    }
    // Takes bytes until the section ends; returns how many were taken, or -1 when the
    // section is refused.
    long Feed(const BYTE* data, DWORD length);
    bool IsEnded() const { return m_state == kEnded; }

private:
    enum State { kHeader, kNameLength, kName, kDataLength, kData, kEnded };

    IImageStreamTarget* m_target;
    State m_state = kHeader;
    CStreamField m_field;
};

class CImageStreamReader
{
public:
    explicit CImageStreamReader(IImageStreamTarget* target);

    // False once the stream is refused; later writes are dropped.
    BOOL Write(const BYTE* data, DWORD length);
    // Ends the current section; false when the stream is refused or ended inside a section,
    // a header or a record.
    BOOL Finish();

    int GetMode() const { return m_mode; }
    bool IsRefused() const { return m_refused; }
    const CStreamRecordReader& GetRecordReader() const { return m_records; }

private:
    BOOL SelectSection(BYTE selector);

    int m_mode = 0; // 0 none yet, 1 count section, 2 compressed, 3 plain records
    bool m_refused = false;
    CStreamCountReader m_count;
    CStreamRecordReader m_records;
    CLzsDecoder m_decoder;
};
