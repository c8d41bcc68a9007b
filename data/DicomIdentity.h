// The system's DICOM identity: UID root, implementation class UID and version name, the two
// private SOP classes and the private attributes of group F215 added to the toolkit's data
// dictionary at start-up.
#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstddef>
#include <cstring>
#include <span>

class DcmFileFormat;

constexpr const char* kQbUidRoot = "1.2.826.0.1.3680043.2.93";
constexpr const char* kQbImplementationClassUid = "1.2.826.0.1.3680043.2.93.0.3.5.1";
constexpr const char* kQbImplementationVersionName = "HALVERN_331";
constexpr const char* kQbDefaultUidPrefix = "1.2.826.0.1.3680043.2.93.1.4";
constexpr const char* kQbReportSopClassUid = "1.2.826.0.1.3680043.2.93.1.0.1";
constexpr const char* kQbDictationSopClassUid = "1.2.826.0.1.3680043.2.93.1.0.2";
constexpr const char* kQbCodingSchemeUid = "1.2.826.0.1.3680043.2.93.0.0.1";
constexpr const char* kQbDictionaryVersion = "Halvern";
constexpr Uint16 kQbPrivateGroup = 0xF215;
// What the creator elements (F215,00BA) and (F215,00DA) hold in the files we write.
constexpr const char* kQbPrivateCreator1 = "QUORBEX HV1";
constexpr const char* kQbPrivateCreator2 = "QUORBEX HV2";
// A generated UID is at most this long; buffers need one more byte.
constexpr std::size_t kMaxUidLength = 64;

struct PrivateAttribute {
    Uint16 element;
    DcmEVR vr;
    int vmMin;
    int vmMax; // -1: any number
    const char* name;
};

// The 51 attributes of group F215, creator elements first.
std::span<const PrivateAttribute> PrivateAttributes();
// The creator text that reserves the element's block, null for the creator elements.
const char* PrivateCreatorOf(Uint16 element);

// Adds the private attributes to the data dictionary, both keyed by tag alone and under the
// creator texts above; only the first call does anything.
void RegisterPrivateDictionary();

// The toolkit's UID tables extended by the two private SOP classes.
const char* FindNameOfUid(const char* uid, const char* defaultValue = nullptr);
const char* FindUidFromName(const char* name);
const char* SopClassUidToModality(const char* uid, const char* defaultValue = nullptr);

// A new UID under prefix (the default prefix when null or empty); buffer holds at least
// kMaxUidLength + 1 bytes. Returns buffer.
char* GenerateUniqueIdentifier(char* buffer, const char* prefix = nullptr);

// Completes the meta header for writing in xfer with our implementation class UID and version
// name, the media storage class and instance of the dataset (the private report class when it
// has no SOP Class UID, a new UID of ours when it has no SOP Instance UID) and the group
// length. Write with EWM_dontUpdateMeta afterwards: the toolkit would put its own identity in.
void ApplyFileMetaIdentity(DcmFileFormat& file, E_TransferSyntax xfer);

// Our identity into the association parameters (the toolkit's T_ASC_Parameters).
template <class AssociationParameters> void ApplyAssociationIdentity(AssociationParameters* params)
{
    if (!params)
        return;
    auto copy = [](char* to, std::size_t size, const char* from) {
        std::strncpy(to, from, size - 1);
        to[size - 1] = '\0';
    };
    copy(params->DULparams.callingImplementationClassUID,
        sizeof(params->DULparams.callingImplementationClassUID), kQbImplementationClassUid);
    copy(params->DULparams.callingImplementationVersionName,
        sizeof(params->DULparams.callingImplementationVersionName), kQbImplementationVersionName);
}
