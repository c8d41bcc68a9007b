/*
 * Puts this system's own UIDs, names and private attributes into the DICOM toolkit and the files
 * it writes. One static table describes the private attributes, and RegisterPrivateDictionary
 * feeds it into the toolkit's global dictionary. The UID lookups try a small private table first
 * and hand the rest to the toolkit. ApplyFileMetaIdentity finishes a meta header and calls
 * GenerateUniqueIdentifier when an instance UID has to be made. The host number and the UID
 * counter are shared by the whole process.
 */
#include "data/DicomIdentity.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QtCore/QCoreApplication>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QHostInfo>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace
{

// Marks an open upper multiplicity; registration turns it into DcmVariableVM.
constexpr int kAnyNumber = -1;

// The high byte of the element number picks the creator in PrivateCreatorOf, so a new row must lie
// in block BA or DA to be registered under a creator as well. The first two rows have high byte 0
// and are registered by tag alone.
const PrivateAttribute kAttributes[] = {
    { 0x00BA, EVR_LO, 1, 1, "PrivateCreatorHV1" },
    { 0x00DA, EVR_LO, 1, 1, "PrivateCreatorHV2" },
    { 0xBA00, EVR_IS, 1, 1, "QBDataStructuresVersion" },
    { 0xBA01, EVR_LT, 1, 1, "QBReport" },
    { 0xBA02, EVR_IS, 1, 1, "QBStatus" },
    { 0xBA03, EVR_LT, 1, 1, "QBFigure" },
    { 0xBA04, EVR_UT, 1, 1, "QBDictation" },
    { 0xBA05, EVR_LT, 1, 1, "QBImpression" },
    { 0xBA11, EVR_DS, 1, kAnyNumber, "BestWindow" },
    { 0xBA12, EVR_DS, 1, kAnyNumber, "BestLevel" },
    { 0xBA21, EVR_SL, 1, 1, "QBMinPixelValue" },
    { 0xBA22, EVR_SL, 1, 1, "QBMaxPixelValue" },
    { 0xBA31, EVR_OB, 1, 1, "QBDictationSound" },
    { 0xBA41, EVR_SQ, 1, 1, "QBThumbnailSequence" },
    { 0xBA42, EVR_OB, 1, 1, "QBThumbnail" },
    { 0xBA51, EVR_DA, 1, 1, "QBLastModifiedDate" },
    { 0xBA52, EVR_TM, 1, 1, "QBLastModifiedTime" },
    { 0xBA61, EVR_CS, 1, kAnyNumber, "QBProcCPT4Code" },
    { 0xBA62, EVR_CS, 1, kAnyNumber, "QBICD9Code" },
    { 0xBA71, EVR_ST, 1, 1, "RequestingPhysicianAddress" },
    { 0xBA72, EVR_LO, 1, 1, "RequestingPhysicianEmailAddress" },
    { 0xBA73, EVR_SH, 1, 1, "RequestingPhysicianFaxNumber" },
    { 0xBA74, EVR_SH, 1, 1, "RequestingPhysicianPhoneNumber" },
    { 0xBA75, EVR_SH, 1, 1, "RequestingPhysicianPager" },
    { 0xBA81, EVR_SQ, 1, 1, "QBResultsSequence" },
    { 0xBA82, EVR_SQ, 1, 1, "QBInterpretationSequence" },
    { 0xBA83, EVR_SQ, 1, 1, "QBDictationSequence" },
    { 0xBA91, EVR_UI, 1, 1, "QBReferencedResultsUID" },
    { 0xBA92, EVR_UI, 1, 1, "QBReferencedInterpretationUID" },
    { 0xBA93, EVR_UI, 1, 1, "QBReferencedDictationUID" },
    { 0xBAA0, EVR_AE, 1, kAnyNumber, "QBResultsSentTo" },
    { 0xBAA1, EVR_AE, 1, kAnyNumber, "QBInterpretationSentTo" },
    { 0xBABA, EVR_LT, 1, kAnyNumber, "PixeldataReference" },
    { 0xDA01, EVR_SQ, 1, 1, "QBCreateOnlySequence" },
    { 0xDA02, EVR_SQ, 1, 1, "QBAppendSequence" },
    { 0xDA03, EVR_SQ, 1, 1, "QBOverWriteSequence" },
    { 0xDA04, EVR_SQ, 1, 1, "QBRemoveSequence" },
    { 0xDA11, EVR_ST, 1, 1, "QBUser1" },
    { 0xDA12, EVR_LO, 1, 1, "QBUser2" },
    { 0xDA13, EVR_LO, 1, 1, "QBUser3" },
    { 0xDA14, EVR_LO, 1, 1, "QBUser4" },
    { 0xDA15, EVR_LO, 1, 1, "QBUser5" },
    { 0xDA21, EVR_LO, 1, 1, "QBFolder" },
    { 0xDA31, EVR_SQ, 1, 1, "QBStudySequence" },
    { 0xDA32, EVR_SQ, 1, 1, "QBSeriesSequence" },
    { 0xDA33, EVR_SQ, 1, 1, "QBInstanceSequence" },
    { 0xDA38, EVR_UI, 1, 1, "QBModifiedSOPInstanceUID" },
    { 0xDA41, EVR_SQ, 1, 1, "QBPropertySequence" },
    { 0xDA42, EVR_LO, 1, 1, "QBPropertyName" },
    { 0xDA43, EVR_LT, 1, 1, "QBPropertyValue" },
    { 0xDADA, EVR_US, 1, kAnyNumber, "ActualBitsUsed" },
};

struct PrivateUid {
    const char* uid;
    const char* name;
    const char* modality;
};

const PrivateUid kPrivateUids[] = {
    { kQbReportSopClassUid, "QuorbexReport", "QbR" },
    { kQbDictationSopClassUid, "QuorbexDictation", "QbD" },
};

// Our own UID whose field (uid or name) equals the text; null for the toolkit to answer.
const PrivateUid* FindPrivateUid(const char* PrivateUid::*field, const char* text)
{
    for (const PrivateUid& p : kPrivateUids) {
        // Exact, case-sensitive match; text must not be null, which the public lookups check
        // before they call.
        if (std::strcmp(text, p.*field) == 0)
            return &p;
    }
    return nullptr;
}

// The first IPv4 address of the local host name, its bytes read as a 32-bit integer in
// memory order; 0 when the name does not resolve.
long HostIdentifier()
{
    // Resolved on the first call and then kept, since the lookup can block. A result of 0 is kept
    // too, and a later change of the host's address is not noticed while the process runs.
    static const long id = [] {
        const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const quint32 host = address.toIPv4Address();
            const unsigned char bytes[4]
                = { static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
                      static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host) };
            // Signed, so an address can come out negative; AppendPart drops the sign.
            std::int32_t value;
            std::memcpy(&value, bytes, sizeof value);
            return static_cast<long>(value);
        }
        return 0L;
    }();
    return id;
}

// Adds one numeric component and keeps uid within kMaxUidLength by cutting digits off the end.
// With 62 characters present, 12345 adds just ".1"; with 63, only the dot fits and is stripped
// again, because a UID must not end in a dot.
void AppendPart(std::string& uid, long long value)
{
    const std::string part = "." + std::to_string(std::llabs(value));
    if (uid.size() < kMaxUidLength)
        uid += part.substr(0, kMaxUidLength - uid.size());
    while (!uid.empty() && uid.back() == '.')
        uid.pop_back();
}

} // namespace

std::span<const PrivateAttribute> PrivateAttributes()
{
    return kAttributes;
}

const char* PrivateCreatorOf(Uint16 element)
{
    // 0xBA42 gives 0xBA and the first creator; 0x00DA gives 0 and therefore null.
    switch (element >> 8) {
    case 0xBA:
        return kQbPrivateCreator1;
    case 0xDA:
        return kQbPrivateCreator2;
    default:
        return nullptr;
    }
}

void RegisterPrivateDictionary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The write lock is held over the whole table, so lookups on other threads wait until
        // every row is in. The dictionary takes ownership of the entries.
        DcmDataDictionary& dictionary = dcmDataDict.wrlock();
        for (const PrivateAttribute& a : kAttributes) {
            const int vmMax = a.vmMax == kAnyNumber ? DcmVariableVM : a.vmMax;
            // Keyed by tag alone: found when a file carries no creator element.
            dictionary.addEntry(new DcmDictEntry(kQbPrivateGroup, a.element, DcmVR(a.vr), a.name,
                a.vmMin, vmMax, kQbDictionaryVersion, OFTrue, nullptr));
            // Under our creator: the toolkit then looks the element up by its low byte.
            if (const char* creator = PrivateCreatorOf(a.element)) {
                // 0xBA01 and 0xDA01 both become 0x0001 here and are told apart by the creator
                // text.
                dictionary.addEntry(new DcmDictEntry(kQbPrivateGroup, a.element & 0x00FF,
                    DcmVR(a.vr), a.name, a.vmMin, vmMax, kQbDictionaryVersion, OFTrue, creator));
            }
        }
        dcmDataDict.wrunlock();
    });
}

const char* FindNameOfUid(const char* uid, const char* defaultValue)
{
    if (!uid)
        return defaultValue;
    const PrivateUid* p = FindPrivateUid(&PrivateUid::uid, uid);
    return p ? p->name : dcmFindNameOfUID(uid, defaultValue);
}

const char* FindUidFromName(const char* name)
{
    if (!name)
        return nullptr;
    const PrivateUid* p = FindPrivateUid(&PrivateUid::name, name);
    return p ? p->uid : dcmFindUIDFromName(name);
}

const char* SopClassUidToModality(const char* uid, const char* defaultValue)
{
    if (!uid)
        return defaultValue;
    const PrivateUid* p = FindPrivateUid(&PrivateUid::uid, uid);
    return p ? p->modality : dcmSOPClassUIDToModality(uid, defaultValue);
}

char* GenerateUniqueIdentifier(char* buffer, const char* prefix)
{
    // Tells apart UIDs made by one process within the same second; atomic, so that two threads do
    // not draw the same number.
    static std::atomic<long> counter { 0 };
    if (!buffer)
        return nullptr;
    std::string uid = (prefix && *prefix) ? prefix : kQbDefaultUidPrefix;
    if (uid.size() > kMaxUidLength)
        uid.resize(kMaxUidLength);
    // Host, process, time and counter separate machines, processes, runs and calls. The default
    // prefix takes 28 of the 64 characters, which leaves 36 for these four parts; a longer prefix
    // leaves less.
    AppendPart(uid, HostIdentifier());
    AppendPart(uid, QCoreApplication::applicationPid());
    AppendPart(uid, static_cast<long long>(std::time(nullptr)));
    AppendPart(uid, ++counter);
    std::memcpy(buffer, uid.c_str(), uid.size() + 1);
    return buffer;
}

void ApplyFileMetaIdentity(DcmFileFormat& file, E_TransferSyntax xfer)
{
    DcmMetaInfo* meta = file.getMetaInfo();
    DcmDataset* dataset = file.getDataset();
    if (!meta)
        return;
    // The toolkit's own completion first (version, missing elements), then our values on top.
    file.validateMetaInfo(xfer, EWM_fileformat);
    meta->putAndInsertString(DCM_ImplementationClassUID, kQbImplementationClassUid);
    meta->putAndInsertString(DCM_ImplementationVersionName, kQbImplementationVersionName);
    meta->putAndInsertString(DCM_TransferSyntaxUID, DcmXfer(xfer).getXferID());
    OFString value;
    // An empty value counts as missing, just as for the instance UID below.
    if (dataset && dataset->findAndGetOFString(DCM_SOPClassUID, value).good() && !value.empty())
        meta->putAndInsertOFStringArray(DCM_MediaStorageSOPClassUID, value);
    else
        meta->putAndInsertString(DCM_MediaStorageSOPClassUID, kQbReportSopClassUid);
    if (dataset && dataset->findAndGetOFString(DCM_SOPInstanceUID, value).good()
        && !value.empty()) {
        meta->putAndInsertOFStringArray(DCM_MediaStorageSOPInstanceUID, value);
    } else {
        // A meta header UID already under our root is kept; a text shorter than the root compares
        // unequal and is replaced.
        OFString present;
        meta->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, present);
        // What the toolkit filled in lies under its own root: ours instead.
        if (present.empty() || present.compare(0, std::strlen(kQbUidRoot), kQbUidRoot) != 0) {
            char uid[kMaxUidLength + 1];
            meta->putAndInsertString(DCM_MediaStorageSOPInstanceUID, GenerateUniqueIdentifier(uid));
        }
    }
    // The group length covers every other meta element, always explicit little endian.
    Uint32 length = 0;
    // Has to follow the last change to the other elements, or the sum would be stale. Element
    // headers count too: a UID of 19 characters is padded to 20 and adds 8 + 20 = 28 bytes.
    for (unsigned long i = 0; i < meta->card(); ++i) {
        DcmElement* element = meta->getElement(i);
        if (element && element->getTag() != DCM_FileMetaInformationGroupLength)
            length += element->calcElementLength(EXS_LittleEndianExplicit, EET_ExplicitLength);
    }
    meta->putAndInsertUint32(DCM_FileMetaInformationGroupLength, length);
}
