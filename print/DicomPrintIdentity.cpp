/*
 * Puts our implementation class UID and version name into the association request of a print and
 * into the print objects on disk. CIdentityTransportLayer hands out connections whose write
 * catches the first association request; StampAssociateRequest rebuilds it item by item and leaves
 * the user information item to StampUserInformation. The new request is built in a separate
 * buffer, so one that does not parse is sent with its original bytes. Files take their own path:
 * StampPrintObjects loads, restamps and replaces them one by one, sharing only the identity
 * constants with the network side.
 */
#include "print/DicomPrintIdentity.h"

#include "data/DicomIdentity.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dcmtrans.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{

constexpr unsigned char kAssociateRequest = 0x01;
constexpr unsigned char kUserInformation = 0x50;
constexpr unsigned char kImplementationClassUid = 0x52;
constexpr unsigned char kImplementationVersionName = 0x55;
// PDU type, reserved, 32-bit length; then version, reserved, two AE titles, 32 reserved.
constexpr std::size_t kPduHeader = 6;
// 2 version + 2 reserved + 16 + 16 for the AE titles + 32 reserved = 68, so the variable items
// begin at byte 74.
constexpr std::size_t kRequestFixedFields = 68;
// Type, one reserved byte and a 16-bit length that does not count these four bytes; items and
// sub-items share this form.
constexpr std::size_t kItemHeader = 4;

// Big-endian: the bytes 0x01 0x02 give 258. There is no bounds check here, so callers first make
// sure that at + 1 lies inside the buffer.
std::size_t Read16(const std::vector<unsigned char>& b, std::size_t at)
{
    return (std::size_t(b[at]) << 8) | b[at + 1];
}

void Put16(std::vector<unsigned char>& b, std::size_t value)
{
    b.push_back(static_cast<unsigned char>(value >> 8));
    b.push_back(static_cast<unsigned char>(value));
}

// Put16 keeps only the low 16 bits of the length, so a value must stay below 65536 bytes.
void PutItem(std::vector<unsigned char>& b, unsigned char type, const std::string& value)
{
    b.push_back(type);
    b.push_back(0);
    Put16(b, value.size());
    b.insert(b.end(), value.begin(), value.end());
}

// The user information item again, with our two identity sub-items in place of the toolkit's
// (the version name right after the class UID when the toolkit left it out).
bool StampUserInformation(const std::vector<unsigned char>& pdu, std::size_t from, std::size_t end,
    std::vector<unsigned char>& out)
{
    struct Sub {
        std::size_t at;
        std::size_t length;
    };
    // The first pass only locates and checks the sub-items: whether a version name exists must be
    // known when the class UID is copied, and it may come later in the item.
    std::vector<Sub> subs;
    bool hasClass = false;
    bool hasVersion = false;
    for (std::size_t at = from; at < end;) {
        if (at + kItemHeader > end)
            return false;
        const std::size_t length = Read16(pdu, at + 2);
        if (at + kItemHeader + length > end)
            return false;
        hasClass = hasClass || pdu[at] == kImplementationClassUid;
        hasVersion = hasVersion || pdu[at] == kImplementationVersionName;
        subs.push_back({ at, length });
        at += kItemHeader + length;
    }
    // Without a class UID there is nothing to replace, and the caller gives up on the whole
    // request.
    if (!hasClass)
        return false;
    std::vector<unsigned char> items;
    for (const Sub& sub : subs) {
        const unsigned char type = pdu[sub.at];
        if (type == kImplementationClassUid) {
            PutItem(items, type, kQbImplementationClassUid);
            if (!hasVersion)
                PutItem(items, kImplementationVersionName, kQbImplementationVersionName);
        } else if (type == kImplementationVersionName) {
            PutItem(items, type, kQbImplementationVersionName);
        } else {
            // Other sub-items are copied with their headers, byte for byte and in their old order.
            items.insert(items.end(), pdu.begin() + long(sub.at),
                pdu.begin() + long(sub.at + kItemHeader + sub.length));
        }
    }
    // The item's length field has 16 bits. This is tested before out is touched, so a refusal
    // leaves no half item behind.
    if (items.size() > 0xFFFF)
        return false;
    out.push_back(kUserInformation);
    out.push_back(0);
    Put16(out, items.size());
    out.insert(out.end(), items.begin(), items.end());
    return true;
}

// Stamps at most one request per connection; later writes go straight to the base class.
class CIdentityConnection : public DcmTCPConnection
{
public:
    explicit CIdentityConnection(DcmNativeSocketType socket)
        : DcmTCPConnection(socket)
    {
    }

    ssize_t write(void* buffer, size_t size) override
    {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        if (m_stamped || size < kPduHeader || bytes[0] != kAssociateRequest)
            return DcmTCPConnection::write(buffer, size);
        std::vector<unsigned char> pdu(bytes, bytes + size);
        // Set before the attempt: a request that cannot be stamped is sent as it came, and no
        // later one is tried.
        m_stamped = true;
        if (!StampAssociateRequest(pdu))
            return DcmTCPConnection::write(buffer, size);
        std::size_t sent = 0;
        // The base write may take only part of the bytes, so it is repeated until the rebuilt
        // request is out. An error or a 0 goes back to the caller.
        while (sent < pdu.size()) {
            const ssize_t n = DcmTCPConnection::write(pdu.data() + sent, pdu.size() - sent);
            if (n <= 0)
                return n;
            sent += std::size_t(n);
        }
        // The toolkit counts what it handed over.
        return static_cast<ssize_t>(size);
    }

private:
    bool m_stamped = false;
};

// Lets StampPrintObjects pass over objects that already carry our class UID; they are neither
// rewritten nor counted.
bool IsOurs(DcmFileFormat& file)
{
    OFString present;
    file.getMetaInfo()->findAndGetOFString(DCM_ImplementationClassUID, present);
    return present == kQbImplementationClassUid;
}

} // namespace

DcmTransportConnection* CIdentityTransportLayer::createConnection(
    DcmNativeSocketType openSocket, OFBool)
{
    return new CIdentityConnection(openSocket);
}

bool StampAssociateRequest(std::vector<unsigned char>& pdu)
{
    if (pdu.size() < kPduHeader + kRequestFixedFields || pdu[0] != kAssociateRequest)
        return false;
    // The length counts what follows the six header bytes: a PDU of 200 bytes must say 194. A
    // buffer that holds only part of a request, or more than one PDU, is refused by this test.
    const std::size_t length = (std::size_t(pdu[2]) << 24) | (std::size_t(pdu[3]) << 16)
        | (std::size_t(pdu[4]) << 8) | pdu[5];
    if (length != pdu.size() - kPduHeader)
        return false;
    std::vector<unsigned char> out(pdu.begin(), pdu.begin() + long(kPduHeader + kRequestFixedFields));
    bool stamped = false;
    for (std::size_t at = kPduHeader + kRequestFixedFields; at < pdu.size();) {
        if (at + kItemHeader > pdu.size())
            return false;
        const std::size_t itemLength = Read16(pdu, at + 2);
        const std::size_t end = at + kItemHeader + itemLength;
        if (end > pdu.size())
            return false;
        if (pdu[at] == kUserInformation) {
            if (!StampUserInformation(pdu, at + kItemHeader, end, out))
                return false;
            stamped = true;
        } else {
            out.insert(out.end(), pdu.begin() + long(at), pdu.begin() + long(end));
        }
        at = end;
    }
    if (!stamped)
        return false;
    // Our identity texts may differ in length from the old ones, so the length is taken anew: 300
    // goes out as 00 00 01 2C.
    const std::size_t newLength = out.size() - kPduHeader;
    out[2] = static_cast<unsigned char>(newLength >> 24);
    out[3] = static_cast<unsigned char>(newLength >> 16);
    out[4] = static_cast<unsigned char>(newLength >> 8);
    out[5] = static_cast<unsigned char>(newLength);
    // Swapped only when everything has succeeded, which is what keeps pdu untouched on each false
    // return.
    pdu.swap(out);
    return true;
}

int StampPrintObjects(const std::string& folder)
{
    int written = 0;
    std::error_code error;
    // With the error code form, a folder that cannot be opened gives an empty loop and a result of
    // 0, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error))
            continue;
        const std::string path = entry.path().string();
        DcmFileFormat file;
        if (file.loadFile(path.c_str()).bad() || !file.getDataset() || !file.getMetaInfo()
            || IsOurs(file))
            continue;
        // DCMTK may leave large values in the file until they are asked for; they are fetched
        // before that file is replaced.
        file.loadAllDataIntoMemory();
        DcmDataset* data = file.getDataset();
        const E_TransferSyntax xfer = data->getOriginalXfer();
        OFString sopClass;
        data->findAndGetOFString(DCM_SOPClassUID, sopClass);
        if (sopClass == UID_RETIRED_HardcopyGrayscaleImageStorage)
            data->putAndInsertString(DCM_SoftwareVersions, kQbImplementationVersionName);
        ApplyFileMetaIdentity(file, xfer);
        // Saved beside the original and then renamed over it, so a failed save leaves the old
        // object whole.
        const std::string rewritten = path + ".new";
        // EWM_dontUpdateMeta matters: a normal save renews the meta header and would put the
        // toolkit's identity back.
        if (file.saveFile(rewritten.c_str(), xfer, EET_ExplicitLength, EGL_recalcGL, EPD_noChange,
                    0, 0, EWM_dontUpdateMeta)
                .bad()) {
            std::filesystem::remove(rewritten, error);
            continue;
        }
        std::filesystem::rename(rewritten, path, error);
        if (!error)
            ++written;
    }
    return written;
}
