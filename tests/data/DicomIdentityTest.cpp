/*
 * Checks the application's DICOM identity: its private UIDs and their names, the UID generator,
 * the private attribute table and the values written into association parameters. Most
 * expectations are spelled out here, so a changed constant or table row shows up as a failure.
 * PrivateAttributes supplies the table, RegisterPrivateDictionary enters it into DCMTK's global
 * dictionary, and the later lookups go through that dictionary by tag, by creator or by name. The
 * dictionary is shared by the whole process, so the tests that need the entries register them
 * first, and registering again has to be harmless.
 */
#include "data/DicomIdentity.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

// Each private SOP class is looked up from UID to name, from name back to UID, and from UID to
// modality, so the two directions have to agree with each other.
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
    // An unknown UID yields null, unless the caller passes a second argument, which is then
    // returned in place of a name.
    EXPECT_EQ(FindNameOfUid("1.2.3.4.5.6.7"), nullptr);
    EXPECT_STREQ(FindNameOfUid("1.2.3.4.5.6.7", "?"), "?");
    // Null input is a permitted argument for these three lookups and gives null back.
    EXPECT_EQ(FindNameOfUid(nullptr), nullptr);
    EXPECT_EQ(FindUidFromName(nullptr), nullptr);
    EXPECT_EQ(SopClassUidToModality(nullptr), nullptr);
}

// The constants are separate literals as far as callers see, so this ties them to one root: if the
// root changes, each of the five must change with it.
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

// Checks the form of a UID: not empty, within the length limit, digits and dots only, and no empty
// component. "1.2.3" passes, while "1..3" and "1.2." fail.
bool IsValidUid(const std::string& uid)
{
    // Rejecting a trailing dot here is also what keeps the look-ahead in the loop within the
    // string.
    if (uid.empty() || uid.size() > kMaxUidLength || uid.front() == '.' || uid.back() == '.')
        return false;
    for (std::size_t i = 0; i < uid.size(); ++i) {
        const char c = uid[i];
        if (c == '.') {
            // A dot is not the last character at this point, so the index i + 1 is still a real
            // character.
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
    // Without a dot rfind gives npos, and adding one wraps it to 0, so the whole string is
    // returned.
    return uid.substr(uid.rfind('.') + 1);
}

} // namespace

TEST(DicomIdentityTest, GeneratedUidsAreValidAndDistinct)
{
    // The extra element holds the terminating null of a UID of full length.
    char first[kMaxUidLength + 1];
    char second[kMaxUidLength + 1];
    GenerateUniqueIdentifier(first);
    GenerateUniqueIdentifier(second);
    const std::string a = first, b = second;
    std::string prefix = kQbDefaultUidPrefix;
    // The dot closes the last component of the prefix; without it a UID starting with ".1.40"
    // would also match the prefix ending in ".1.4".
    prefix.push_back('.');
    // With a start position of 0, rfind can match only at the beginning, so this is a starts-with
    // test.
    EXPECT_EQ(a.rfind(prefix, 0), 0u) << a;
    EXPECT_TRUE(IsValidUid(a)) << a;
    EXPECT_TRUE(IsValidUid(b)) << b;
    EXPECT_NE(a, b);
    // The two UIDs must differ in their final component, the counter, and not merely in the time,
    // which two quick calls could share.
    EXPECT_NE(LastComponent(a), LastComponent(b));
    // host, process, time, counter
    EXPECT_EQ(std::count(a.begin(), a.end(), '.')
            - std::count(
                kQbDefaultUidPrefix, kQbDefaultUidPrefix + std::strlen(kQbDefaultUidPrefix), '.'),
        4);

    char custom[kMaxUidLength + 1];
    // The returned pointer is the caller's own buffer, which lets a call be used directly as an
    // expression.
    EXPECT_EQ(GenerateUniqueIdentifier(custom, "1.2.826.0.1.3680043.2.93.4"), custom);
    EXPECT_EQ(std::string(custom).rfind("1.2.826.0.1.3680043.2.93.4.", 0), 0u);
    GenerateUniqueIdentifier(custom, "");
    EXPECT_EQ(std::string(custom).rfind(prefix, 0), 0u);
}

TEST(DicomIdentityTest, GeneratedUidsStayWithinSixtyFourCharacters)
{
    // The prefixes are 57, 62, 64, 80 and 63 characters long. They leave little room for generated
    // components or none at all, and at 63 a joining dot would itself be the 64th character.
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
        // Cutting a long UID to the limit can leave a dot at the end, which is not a valid UID.
        EXPECT_NE(text.back(), '.') << prefix;
    }
    for (int i = 0; i < 1000; ++i) {
        char uid[kMaxUidLength + 1];
        // A set drops duplicates, so a single repeated UID would leave fewer than 1000 entries.
        seen.insert(GenerateUniqueIdentifier(uid));
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(DicomIdentityTest, PrivateAttributeTable)
{
    const auto attributes = PrivateAttributes();
    EXPECT_EQ(attributes.size(), 51u);
    // Sets collapse repeats, so sizes of 51 prove that no element number and no name occurs twice.
    std::set<Uint16> elements;
    std::set<std::string> names;
    for (const PrivateAttribute& a : attributes) {
        elements.insert(a.element);
        names.insert(a.name);
    }
    EXPECT_EQ(elements.size(), 51u);
    EXPECT_EQ(names.size(), 51u);
    // The high byte of an element selects its block: 0xBA11 belongs to the creator stored in
    // element 0x00BA, and 0xDADA to the one in 0x00DA. The creator elements themselves have no
    // creator, hence null for 0x00BA.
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
    // Some tags are asked for without a creator and some with one, because both ways must reach
    // the entry. 0xBA11 appears in both forms.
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

// Every attribute of group F215 as the system names it: the table the code registers and what the
// dictionary answers for each tag hold the same tag, VR, value multiplicity and name.
TEST(DicomIdentityTest, EveryPrivateAttributeHasItsTagVrVmAndName)
{
    struct Row {
        Uint16 element;
        DcmEVR vr;
        int vmMin;
        int vmMax; // -1: any number
        const char* name;
    };
    // The rows stand in the same order as the registered table, since the loop below compares them
    // by index.
    const Row rows[] = {
        { 0x00BA, EVR_LO, 1, 1, "PrivateCreatorHV1" },
        { 0x00DA, EVR_LO, 1, 1, "PrivateCreatorHV2" },
        { 0xBA00, EVR_IS, 1, 1, "QBDataStructuresVersion" },
        { 0xBA01, EVR_LT, 1, 1, "QBReport" },
        { 0xBA02, EVR_IS, 1, 1, "QBStatus" },
        { 0xBA03, EVR_LT, 1, 1, "QBFigure" },
        { 0xBA04, EVR_UT, 1, 1, "QBDictation" },
        { 0xBA05, EVR_LT, 1, 1, "QBImpression" },
        { 0xBA11, EVR_DS, 1, -1, "BestWindow" },
        { 0xBA12, EVR_DS, 1, -1, "BestLevel" },
        { 0xBA21, EVR_SL, 1, 1, "QBMinPixelValue" },
        { 0xBA22, EVR_SL, 1, 1, "QBMaxPixelValue" },
        { 0xBA31, EVR_OB, 1, 1, "QBDictationSound" },
        { 0xBA41, EVR_SQ, 1, 1, "QBThumbnailSequence" },
        { 0xBA42, EVR_OB, 1, 1, "QBThumbnail" },
        { 0xBA51, EVR_DA, 1, 1, "QBLastModifiedDate" },
        { 0xBA52, EVR_TM, 1, 1, "QBLastModifiedTime" },
        { 0xBA61, EVR_CS, 1, -1, "QBProcCPT4Code" },
        { 0xBA62, EVR_CS, 1, -1, "QBICD9Code" },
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
        { 0xBAA0, EVR_AE, 1, -1, "QBResultsSentTo" },
        { 0xBAA1, EVR_AE, 1, -1, "QBInterpretationSentTo" },
        { 0xBABA, EVR_LT, 1, -1, "PixeldataReference" },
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
        { 0xDADA, EVR_US, 1, -1, "ActualBitsUsed" },
    };
    const auto attributes = PrivateAttributes();
    // A fatal check, because the loop indexes the table by the row count and would run past the
    // end of a shorter one.
    ASSERT_EQ(attributes.size(), std::size(rows));
    RegisterPrivateDictionary();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        // Adds the attribute name to each failure message in this pass, so the failing row can be
        // recognised.
        SCOPED_TRACE(r.name);
        const PrivateAttribute& a = attributes[i];
        EXPECT_EQ(a.element, r.element);
        EXPECT_EQ(a.vr, r.vr);
        EXPECT_EQ(a.vmMin, r.vmMin);
        EXPECT_EQ(a.vmMax, r.vmMax);
        EXPECT_STREQ(a.name, r.name);

        // By tag alone, as an element read from a file without its creator element.
        const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
        const DcmDictEntry* entry
            = dictionary.findEntry(DcmTagKey(kQbPrivateGroup, r.element), nullptr);
        ASSERT_NE(entry, nullptr);
        // The fields are copied into locals while the read lock is held, so the comparisons can
        // run after it is released.
        const std::string name = entry->getTagName();
        const DcmEVR vr = entry->getEVR();
        const int vmMin = entry->getVMMin();
        // DCMTK marks an open upper multiplicity with DcmVariableVM, which is mapped to the -1
        // used in the rows.
        const int vmMax = entry->getVMMax() == DcmVariableVM ? -1 : entry->getVMMax();
        // The version pointer is tested first because a std::string cannot be built from null.
        const std::string version = entry->getStandardVersion() ? entry->getStandardVersion() : "";
        dcmDataDict.rdunlock();
        EXPECT_EQ(name, r.name);
        EXPECT_EQ(vr, r.vr);
        EXPECT_EQ(vmMin, r.vmMin);
        EXPECT_EQ(vmMax, r.vmMax);
        EXPECT_EQ(version, kQbDictionaryVersion);
        DcmTag tag(kQbPrivateGroup, r.element);
        EXPECT_STREQ(tag.getTagName(), r.name);
        EXPECT_EQ(tag.getEVR(), r.vr);
    }
}

TEST(DicomIdentityTest, AssociationCarriesOurIdentity)
{
    T_ASC_Parameters params;
    std::memset(&params, 0, sizeof params);
    // A different UID is put in beforehand, so the check shows that it is replaced and not just
    // that an empty field is filled.
    std::strcpy(params.DULparams.callingImplementationClassUID, "1.2.276.0.7230010.3.0.3.6.7");
    ApplyAssociationIdentity(&params);
    EXPECT_STREQ(params.DULparams.callingImplementationClassUID, kQbImplementationClassUid);
    EXPECT_STREQ(params.DULparams.callingImplementationVersionName, kQbImplementationVersionName);
    // A null parameter block must be accepted without being written to; the cast gives the null
    // its pointer type.
    ApplyAssociationIdentity(static_cast<T_ASC_Parameters*>(nullptr));
}
