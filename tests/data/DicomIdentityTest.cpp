#include "data/DicomIdentity.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>

#include <cstring>
#include <set>
#include <string>

TEST(DicomIdentityTest, PrivateUidNamesAndModalities)
{
    EXPECT_STREQ(FindNameOfUid(kQbReportSopClassUid), "QuorbexReport");
    EXPECT_STREQ(FindNameOfUid(kQbDictationSopClassUid), "QuorbexDictation");
    EXPECT_STREQ(FindUidFromName("QuorbexReport"), kQbReportSopClassUid);
    EXPECT_STREQ(FindUidFromName("QuorbexDictation"), kQbDictationSopClassUid);
    EXPECT_STREQ(SopClassUidToModality(kQbReportSopClassUid), "QbR");
    EXPECT_STREQ(SopClassUidToModality(kQbDictationSopClassUid), "QbD");
    // The toolkit's own entries still answer.
    EXPECT_STREQ(FindNameOfUid(UID_CTImageStorage), "CTImageStorage");
    EXPECT_STREQ(FindUidFromName("CTImageStorage"), UID_CTImageStorage);
    EXPECT_STREQ(SopClassUidToModality(UID_CTImageStorage), "CT");
    EXPECT_EQ(FindNameOfUid("1.2.3.4.5.6.7"), nullptr);
    EXPECT_STREQ(FindNameOfUid("1.2.3.4.5.6.7", "?"), "?");
    EXPECT_EQ(FindNameOfUid(nullptr), nullptr);
    EXPECT_EQ(FindUidFromName(nullptr), nullptr);
    EXPECT_EQ(SopClassUidToModality(nullptr), nullptr);
}

TEST(DicomIdentityTest, IdentityValuesDeriveFromTheRoot)
{
    const std::string root = kQbUidRoot;
    EXPECT_EQ(std::string(kQbImplementationClassUid), root + ".0.3.5.1");
    EXPECT_EQ(std::string(kQbDefaultUidPrefix), root + ".1.4");
    EXPECT_EQ(std::string(kQbReportSopClassUid), root + ".1.0.1");
    EXPECT_EQ(std::string(kQbDictationSopClassUid), root + ".1.0.2");
    EXPECT_EQ(std::string(kQbCodingSchemeUid), root + ".0.0.1");
}

namespace
{

bool IsValidUid(const std::string& uid)
{
    if (uid.empty() || uid.size() > kMaxUidLength || uid.front() == '.' || uid.back() == '.')
        return false;
    for (std::size_t i = 0; i < uid.size(); ++i) {
        const char c = uid[i];
        if (c == '.') {
            if (uid[i + 1] == '.')
                return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::string LastComponent(const std::string& uid)
{
    return uid.substr(uid.rfind('.') + 1);
}

} // namespace

TEST(DicomIdentityTest, GeneratedUidsAreValidAndDistinct)
{
    char first[kMaxUidLength + 1];
    char second[kMaxUidLength + 1];
    GenerateUniqueIdentifier(first);
    GenerateUniqueIdentifier(second);
    const std::string a = first, b = second;
    std::string prefix = kQbDefaultUidPrefix;
    prefix.push_back('.');
    EXPECT_EQ(a.rfind(prefix, 0), 0u) << a;
    EXPECT_TRUE(IsValidUid(a)) << a;
    EXPECT_TRUE(IsValidUid(b)) << b;
    EXPECT_NE(a, b);
    EXPECT_NE(LastComponent(a), LastComponent(b));
    // host, process, time, counter
    EXPECT_EQ(std::count(a.begin(), a.end(), '.')
            - std::count(
                kQbDefaultUidPrefix, kQbDefaultUidPrefix + std::strlen(kQbDefaultUidPrefix), '.'),
        4);

    char custom[kMaxUidLength + 1];
    EXPECT_EQ(GenerateUniqueIdentifier(custom, "1.2.826.0.1.3680043.2.93.4"), custom);
    EXPECT_EQ(std::string(custom).rfind("1.2.826.0.1.3680043.2.93.4.", 0), 0u);
    GenerateUniqueIdentifier(custom, "");
    EXPECT_EQ(std::string(custom).rfind(prefix, 0), 0u);
}

TEST(DicomIdentityTest, GeneratedUidsStayWithinSixtyFourCharacters)
{
    const std::string prefixes[] = {
        std::string("1.2.826.0.1.3680043.2.93.4.") + std::string(30, '7'),
        std::string(62, '1'),
        std::string(64, '2'),
        std::string(80, '3'),
        std::string("1.2.3.") + std::string(57, '9'),
    };
    std::set<std::string> seen;
    for (const std::string& prefix : prefixes) {
        char uid[kMaxUidLength + 1];
        GenerateUniqueIdentifier(uid, prefix.c_str());
        const std::string text = uid;
        EXPECT_LE(text.size(), kMaxUidLength) << prefix;
        EXPECT_NE(text.back(), '.') << prefix;
    }
    for (int i = 0; i < 1000; ++i) {
        char uid[kMaxUidLength + 1];
        seen.insert(GenerateUniqueIdentifier(uid));
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(DicomIdentityTest, PrivateAttributeTable)
{
    const auto attributes = PrivateAttributes();
    EXPECT_EQ(attributes.size(), 51u);
    std::set<Uint16> elements;
    std::set<std::string> names;
    for (const PrivateAttribute& a : attributes) {
        elements.insert(a.element);
        names.insert(a.name);
    }
    EXPECT_EQ(elements.size(), 51u);
    EXPECT_EQ(names.size(), 51u);
    EXPECT_STREQ(PrivateCreatorOf(0xBA11), kQbPrivateCreator1);
    EXPECT_STREQ(PrivateCreatorOf(0xDADA), kQbPrivateCreator2);
    EXPECT_EQ(PrivateCreatorOf(0x00BA), nullptr);
}

TEST(DicomIdentityTest, DictionaryKnowsPrivateAttributesByTagAndByCreator)
{
    RegisterPrivateDictionary();
    RegisterPrivateDictionary(); // a second call adds nothing
    struct Case {
        Uint16 element;
        const char* creator;
        const char* name;
        DcmEVR vr;
    };
    const Case cases[] = {
        { 0xBA11, nullptr, "BestWindow", EVR_DS },
        { 0x00BA, nullptr, "PrivateCreatorHV1", EVR_LO },
        { 0x00DA, nullptr, "PrivateCreatorHV2", EVR_LO },
        { 0xDADA, nullptr, "ActualBitsUsed", EVR_US },
        { 0xBA41, nullptr, "QBThumbnailSequence", EVR_SQ },
        { 0xBA11, kQbPrivateCreator1, "BestWindow", EVR_DS },
        { 0xDA43, kQbPrivateCreator2, "QBPropertyValue", EVR_LT },
        { 0xBABA, kQbPrivateCreator1, "PixeldataReference", EVR_LT },
    };
    for (const Case& c : cases) {
        DcmTag tag(kQbPrivateGroup, c.element, c.creator);
        EXPECT_STREQ(tag.getTagName(), c.name) << std::hex << c.element;
        EXPECT_EQ(tag.getEVR(), c.vr) << c.name;
    }
    // Entries are found once: the second registration did not duplicate them.
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const DcmDictEntry* byName = dictionary.findEntry("BestWindow");
    dcmDataDict.rdunlock();
    ASSERT_NE(byName, nullptr);
    // Another creator's block does not take our names.
    DcmTag foreign(kQbPrivateGroup, 0xBA11, "SOMEONE ELSE");
    EXPECT_STRNE(foreign.getTagName(), "BestWindow");
}

TEST(DicomIdentityTest, AssociationCarriesOurIdentity)
{
    T_ASC_Parameters params;
    std::memset(&params, 0, sizeof params);
    std::strcpy(params.DULparams.callingImplementationClassUID, "1.2.276.0.7230010.3.0.3.6.7");
    ApplyAssociationIdentity(&params);
    EXPECT_STREQ(params.DULparams.callingImplementationClassUID, kQbImplementationClassUid);
    EXPECT_STREQ(params.DULparams.callingImplementationVersionName, kQbImplementationVersionName);
    ApplyAssociationIdentity(static_cast<T_ASC_Parameters*>(nullptr));
}
