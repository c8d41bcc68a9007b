// The tag name map: dictionary names, number texts for unknown tags, and the list by name.
#include "viewer/TagNameMap.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

// Sorts the list, then walks it from position 0 until GetNext returns false. The names come back
// in walk order, so a caller can check the order as well as the content.
std::vector<std::string> ListedNames(CTagNameMap& map)
{
    map.SortListNoCase();
    std::vector<std::string> names;
    std::size_t position = 0;
    std::string name;
    DWORD tag = 0;
    while (map.GetNext(position, name, tag))
        names.push_back(name);
    return names;
}

} // namespace

TEST(CTagNameMap, NamesComeFromTheDictionaryOrTheNumbers)
{
    struct Case {
        WORD group;
        WORD element;
        const char* name;
    } const cases[] = {
        { 0x0010, 0x0010, "PatientName" },
        { 0x0008, 0x0016, "SOPClassUID" },
        { 0x0009, 0x1002, "(0x0009, 0x1002)" },
        { 0x0029, 0x1234, "(0x0029, 0x1234)" },
    };
    CTagNameMap map;
    for (const Case& c : cases) {
        const CTagNameEntry* entry = map.Add(c.group, c.element);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, c.name);
        EXPECT_TRUE(map.Contains(c.group, c.element));
    }
    // Adding a tag that is already there gives the entry Find returns, so the count stays at the
    // four distinct tags.
    EXPECT_EQ(map.Add(0x0010, 0x0010), map.Find(0x0010, 0x0010));
    EXPECT_EQ(map.GetCount(), 4);
    EXPECT_FALSE(map.Contains(0x0010, 0x0020));
    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_TRUE(ListedNames(map).empty());
}

TEST(CTagNameMap, ListedByNameWithoutRegardToCase)
{
    CTagNameMap map;
    map.Add(0x0018, 0x1020); // SoftwareVersions
    map.Add(0x0008, 0x0016); // SOPClassUID
    map.Add(0x0010, 0x0010); // PatientName
    // This tag is listed by its number text, and '(' sorts before the letters.
    map.Add(0x0009, 0x1002);
    // Compared with case, "SOP" would come before "Software".
    const std::vector<std::string> expected
        = { "(0x0009, 0x1002)", "PatientName", "SoftwareVersions", "SOPClassUID" };
    EXPECT_EQ(ListedNames(map), expected);
}

// Group lengths share one dictionary name: the list gives the higher tag first, whatever order
// they were met in.
TEST(CTagNameMap, EqualNamesListTheHigherTagFirst)
{
    CTagNameMap map;
    map.Add(0x0008, 0x0000);
    map.Add(0x0010, 0x0010);
    map.Add(0x0028, 0x0000);
    map.Add(0x0010, 0x0000);
    // The entry's name is read again after SortListNoCase, so the test relies on sorting to leave
    // the entry where it is.
    const CTagNameEntry* low = map.Find(0x0008, 0x0000);
    ASSERT_NE(low, nullptr);
    ASSERT_EQ(map.Find(0x0010, 0x0000)->name, low->name);
    ASSERT_EQ(map.Find(0x0028, 0x0000)->name, low->name);
    map.SortListNoCase();
    std::vector<DWORD> lengths;
    std::size_t position = 0;
    std::string name;
    DWORD tag = 0;
    while (map.GetNext(position, name, tag))
        if (name == low->name)
            lengths.push_back(tag);
    // GetNext gives a tag as one DWORD, the group in the high 16 bits: group 0x0028 with element 0
    // is 0x00280000.
    EXPECT_EQ(lengths, (std::vector<DWORD> { 0x00280000, 0x00100000, 0x00080000 }));
}

// Each worker adds 500 elements under its own group (0x0009, 0x000B, 0x000D, 0x000F), so no tag is
// added twice and 4 * 500 = 2000 must remain.
TEST(CTagNameMap, WorkersAddWhileTheListIsWalked)
{
    CTagNameMap map;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&map, w] {
            for (int e = 0; e < 500; ++e)
                map.Add(static_cast<WORD>(0x0009 + 2 * w), static_cast<WORD>(0x1000 + e));
        });
    // Workers may still be adding here, so the number of names is not checked, only that none
    // handed out is empty.
    for (int walk = 0; walk < 50; ++walk)
        for (const std::string& name : ListedNames(map))
            ASSERT_FALSE(name.empty());
    // The exact counts below hold only once every worker has finished.
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(map.GetCount(), 2000);
    EXPECT_EQ(ListedNames(map).size(), 2000u);
}
