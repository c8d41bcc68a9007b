// One DICOM file of the toolkit with the stream it is read from and the condition of its last
// step, so that callers never handle toolkit streams themselves.
#pragma once

#include "platform/WinTypes.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/ofstd/ofcond.h>

#include <cstddef>
#include <memory>
#include <string>

class DcmElement;
class DcmFileFormat;
class DcmInputBufferStream;
class DcmTagKey;

class CDicomFile
{
public:
    enum State : DWORD { kRead = 0, kBuilding = 1, kHandedOver = 2 };

    // Asked of PutValue / PutTagValues: take the VR the element or the dictionary has.
    static constexpr DcmEVR kAnyVR = EVR_UNKNOWN;

    // Read from memory: the buffer is not copied and must outlive every value load.
    CDicomFile(const void* buffer, std::size_t size);
    // A new file: a copy of source (meta header and dataset), or empty without one.
    static std::unique_ptr<CDicomFile> CreateNew(const DcmFileFormat* source, std::string owner);
    ~CDicomFile();
    CDicomFile(const CDicomFile&) = delete;
    CDicomFile& operator=(const CDicomFile&) = delete;

    // With leaveLargeValues, values longer than a few kilobytes stay in the buffer and are
    // read from it when asked for (a multi-frame object's pixels frame by frame, without a
    // copy of all of them): the buffer must then live until LoadLargeValues, after which the
    // file holds every value itself.
    OFCondition Read(bool leaveLargeValues = false);
    OFCondition LoadLargeValues();
    OFCondition WriteFile(const char* path);
    // The length of the file as WriteFile would write it now; 0 when it cannot be told.
    std::size_t GetWriteLength();
    // Writes the file, byte for byte as WriteFile does, into the caller's block of `room`
    // bytes; `written` gets the bytes placed. A block too small gives EC_StreamNotifyClient.
    OFCondition WriteToMemory(void* block, std::size_t room, std::size_t* written);
    OFCondition GetCondition() const { return m_condition; }
    // What made Read refuse the bytes before the toolkit read them (the element whose length
    // runs past the data); empty otherwise.
    const std::string& GetRefusal() const { return m_refusal; }
    DcmElement* FindElement(const DcmTagKey& tag);
    void TakeSnapshot();

    OFCondition RemoveElement(DcmElement* element);
    OFCondition RemoveTag(Uint16 group, Uint16 element);
    // length -1: value is a NUL-terminated text.
    OFCondition SetElementValue(DcmElement* element, const void* value, long length, BOOL replace);
    OFCondition PutValue(
        Uint16 group, Uint16 element, const void* value, long length, DcmEVR vr, BOOL replace);
    OFCondition PutValue(Uint16 group, Uint16 element, const char* text, DcmEVR vr, BOOL replace);
    OFCondition PutTagValues(
        Uint16 group, Uint16 element, const void* value, long length, DcmEVR vr, BOOL replace);
    OFCondition PutString(Uint16 group, Uint16 element, const char* text, DcmEVR vr, BOOL replace);

    OFCondition PutSint16(Uint16 group, Uint16 element, const Sint16* values, unsigned long count);
    OFCondition PutSint32(Uint16 group, Uint16 element, const Sint32* values, unsigned long count);
    OFCondition PutUint16(Uint16 group, Uint16 element, const Uint16* values, unsigned long count);
    OFCondition PutUint32(Uint16 group, Uint16 element, const Uint32* values, unsigned long count);
    OFCondition PutFloat32(
        Uint16 group, Uint16 element, const Float32* values, unsigned long count);
    OFCondition PutFloat64(
        Uint16 group, Uint16 element, const Float64* values, unsigned long count);

    DcmFileFormat* GetFileFormat() const { return m_fileFormat.get(); }
    DcmFileFormat* GetSnapshot() const { return m_snapshot.get(); }
    E_TransferSyntax GetTransferSyntax() const { return m_transferSyntax; }
    void SetTransferSyntax(E_TransferSyntax xfer) { m_transferSyntax = xfer; }
    DWORD GetState() const { return m_state; }
    void SetState(DWORD state) { m_state = state; }
    const std::string& GetOwnerText() const { return m_owner; }

private:
    CDicomFile() = default;
    E_TransferSyntax PrepareWrite();

    std::unique_ptr<DcmInputBufferStream> m_stream;
    std::unique_ptr<DcmFileFormat> m_fileFormat;
    E_TransferSyntax m_transferSyntax = EXS_Unknown;
    OFCondition m_condition;
    std::string m_refusal;
    DWORD m_state = kRead;
    std::string m_owner;
    std::unique_ptr<DcmFileFormat> m_snapshot;
    // The bytes the stream reads, so that nesting can be checked before the toolkit parses.
    const Uint8* m_buffer = nullptr;
    std::size_t m_size = 0;
};
