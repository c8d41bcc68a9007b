// The association request of a DICOM print leaves with our implementation identity: the two
// sub-items are put in place of the toolkit's and every length is made to fit.
#include "data/DicomIdentity.h"
#include "print/DicomPrintIdentity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// High byte first, as the protocol's lengths are sent: 0x0132 becomes 01 32. Bits above the lowest
// sixteen are lost, so bodies must stay below 65536 bytes.
void Put16(Bytes& b, std::size_t v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

// Type, a zero byte, a two-byte length and the body. The length leaves out these four header
// bytes. Nested items come out right because the inner ones are built first.
Bytes Item(unsigned char type, const Bytes& body)
{
    Bytes b { type, 0 };
    Put16(b, body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Pdu(unsigned char type, const Bytes& variable)
{
    Bytes b { type, 0 };
    // The length counts what follows the six header bytes: 68 fixed bytes and the items. Unlike an
    // item's length it takes four bytes.
    const std::size_t length = 68 + variable.size();
    for (int shift : { 24, 16, 8, 0 })
        b.push_back(static_cast<unsigned char>(length >> shift));
    Bytes fixed(68, 0x20);
    fixed[0] = 0;
    fixed[1] = 1;
    b.insert(b.end(), fixed.begin(), fixed.end());
    b.insert(b.end(), variable.begin(), variable.end());
    return b;
}

const Bytes kContext = Item(0x10, Text("1.2.840.10008.3.1.1.1"));
const Bytes kPresentation = Item(0x20, { 1, 0, 0, 0, 0x30, 0, 0, 3, '1', '.', '2' });
const Bytes kMaxLength = Item(0x51, { 0, 0, 0x40, 0 });
const Bytes kExtended = Item(0x56, { 0, 3, '1', '.', '2', 0, 0 });

} // namespace

TEST(DicomPrintIdentityTest, TheRequestCarriesOurIdentity)
{
    // One expected result serves every case. Where the version name is absent it has to be
    // inserted between the class UID and the extended item, and both enclosing lengths must grow.
    const Bytes ours = Join({ kContext, kPresentation,
        Item(0x50,
            Join({ kMaxLength, Item(0x52, Text(kQbImplementationClassUid)),
                Item(0x55, Text(kQbImplementationVersionName)), kExtended })) });
    struct Case {
        const char* name;
        Bytes userInformation;
    };
    const Case cases[] = {
        { "toolkit's identity",
            Join({ kMaxLength, Item(0x52, Text("1.2.276.0.7230010.3.0.3.6.7")),
                Item(0x55, Text("OFFIS_DCMTK_367")), kExtended }) },
        { "no version name", Join({ kMaxLength, Item(0x52, Text("1.2.276.0.7230010.3.0.3.6.7")),
                                 kExtended }) },
        { "already ours", Join({ kMaxLength, Item(0x52, Text(kQbImplementationClassUid)),
                              Item(0x55, Text(kQbImplementationVersionName)), kExtended }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pdu = Pdu(0x01, Join({ kContext, kPresentation, Item(0x50, c.userInformation) }));
        ASSERT_TRUE(StampAssociateRequest(pdu));
        // Pdu and Item work out the expected lengths afresh, so comparing all bytes also checks
        // every adjusted length.
        EXPECT_EQ(pdu, Pdu(0x01, ours));
    }
}

TEST(DicomPrintIdentityTest, AnythingElseStaysAsItIs)
{
    const Bytes user
        = Item(0x50, Join({ kMaxLength, Item(0x52, Text("1.2.276.0.7230010.3.0.3.6.7")) }));
    Bytes truncated = Pdu(0x01, Join({ kContext, user }));
    // The length fields now promise one byte more than the buffer holds.
    truncated.pop_back();
    Bytes overlong = Pdu(0x01, Join({ kContext, user }));
    // The user item starts user.size() bytes before the end, and offset 3 is the low byte of its
    // length. The item then claims 255 bytes where 39 follow.
    overlong[overlong.size() - user.size() + 3] = 0xFF; // the user item claims more than there is
    // Here the outer lengths are right, but the sub-item claims 9 bytes and has 1.
    Bytes shortSub = Pdu(0x01, Join({ kContext, Item(0x50, { 0x52, 0, 0, 9, '1' }) }));
    const Bytes cases[] = {
        Pdu(0x02, Join({ kContext, user })),  // an accept
        Pdu(0x01, kContext),                  // no user information
        Pdu(0x01, Join({ kContext, Item(0x50, kMaxLength) })), // no class UID to replace
        truncated,
        overlong,
        shortSub,
        Bytes { 0x01, 0, 0, 0 },
    };
    for (const Bytes& c : cases) {
        // The function edits its argument in place, so it gets a copy and the original shows that
        // a refusal changed nothing.
        Bytes pdu = c;
        EXPECT_FALSE(StampAssociateRequest(pdu));
        EXPECT_EQ(pdu, c);
    }
}
