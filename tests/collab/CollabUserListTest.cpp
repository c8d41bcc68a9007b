// The user list's answer: lines, own addresses, the server port, names and their order.
#include "collab/CollabDialog.h"

#include <gtest/gtest.h>

namespace
{

CIPAddress Address(const char* text)
{
    CIPAddress address;
    address.Parse(text);
    return address;
}

// Keeps the order of the list, so that a comparison checks the sorting as well as the names.
std::vector<std::string> Names(const CCollabUserList& list)
{
    std::vector<std::string> names;
    for (const CCollabUserRecord& user : list.users)
        names.push_back(user.DisplayName());
    return names;
}

} // namespace

// Carets count as spaces, runs of spaces collapse, and the first word moves to the end: "x^y z"
// becomes x, y, z and then "y z x". A value without a word gives the fixed text.
TEST(CollabUserList, DisplayNames)
{
    struct Case {
        const char* value;
        const char* shown;
    };
    const Case cases[] = {
        { "x^y z", "y z x" },
        { "  smith   ann  ", "ann smith" },
        { "solo", "solo" },
        { "", "User name unavailable" },
        { "^^", "User name unavailable" },
    };
    for (const Case& c : cases) {
        // With no own addresses given, the line cannot be taken for the asking user's and must
        // land in users.
        const CCollabUserList list
            = ParseCollabUserList(std::string("10.0.0.9 ") + c.value + "\n", {});
        ASSERT_EQ(list.users.size(), 1u) << c.value;
        EXPECT_EQ(list.users[0].DisplayName(), c.shown) << c.value;
    }
}

TEST(CollabUserList, ReadsLinesPortAndOwnAddress)
{
    const std::string answer = "ServerPort 2001\n"
                               "10.0.0.1 zed\n"
                               "bogus line\n"
                               "nospace\n"
                               "10.0.0.2 \n"
                               "10.0.0.3 Adam^Smith\n"
                               "192.168.1.5 me myself\n"
                               "10.0.0.4 beth\n"
                               "10.0.0.5 after the last line";
    const CCollabUserList list = ParseCollabUserList(answer, { Address("192.168.1.5") });
    EXPECT_TRUE(list.serverPortKnown);
    EXPECT_EQ(list.serverPort, 2001u);
    ASSERT_TRUE(list.hasOwn);
    EXPECT_EQ(list.own.DisplayName(), "myself me");
    // Sorted by first word, case aside; the unnamed last.
    EXPECT_EQ(Names(list),
        (std::vector<std::string> { "Smith Adam", "beth", "zed", "User name unavailable" }));
    EXPECT_EQ(list.users[0].address.Format(), "10.0.0.3");
}

// The line is still taken as the port line, so it adds no user either.
TEST(CollabUserList, AnUnreadablePortIsNotKnown)
{
    const CCollabUserList list = ParseCollabUserList("serverport abc\n", {});
    EXPECT_FALSE(list.serverPortKnown);
    EXPECT_TRUE(list.users.empty());
}
