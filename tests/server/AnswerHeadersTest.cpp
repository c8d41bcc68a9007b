/*
 * Checks how the raw text of a server's HTTP answer becomes the lock state a user gets to read.
 * One header value is cut out of the text, the lock headers are condensed into a word with an id
 * and an age, and a "failed" word is finally turned into an owner's name and a rounded duration.
 * The word links the last two steps: what follows "failed " is the owner, and the age is in
 * milliseconds. Outputs are preset with marker values, so the tables also show which ones a
 * function leaves alone.
 */
#include "server/AnswerHeaders.h"

#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"

#include <gtest/gtest.h>

namespace
{

// Names match in exact case and even in the middle of a line. Leading blanks, tabs and colons are
// skipped; the value ends at a semicolon, the line end or the end of the text. Spaces inside it
// are dropped, tabs are kept.
TEST(FindAnswerHeaderValue, ReadsTheValueAsTheServerMeansIt)
{
    struct Case {
        std::string raw;
        const char* name;
        bool found;
        std::string value;
    };
    const Case cases[] = {
        { "HTTP/1.1 200 OK\r\nHVLock: OK\r\n\r\n", "HVLock:", true, "OK" },
        { "HTTP/1.1 200 OK\r\nHVAuthentication: norights;x=1\r\n\r\n", "HVAuthentication:", true,
            "norights" },
        { "HTTP/1.1 200 OK\r\nHVLockOwner: John Smith\r\n\r\n", "HVLockOwner:", true, "JohnSmith" },
        { "HTTP/1.1 200 OK\r\nHVLockOwner:\tA\tB\r\n\r\n", "HVLockOwner:", true, "A\tB" },
        { "HTTP/1.1 200 OK\r\nHVLock:    \r\n\r\n", "HVLock:", true, "" },
        { "HTTP/1.1 200 OK\r\nHVLock::: :OK\r\n\r\n", "HVLock:", true, "OK" },
        { "HTTP/1.1 200 OK\r\nX: a HVLock: inside\r\n\r\n", "HVLock:", true, "inside" },
        { "HTTP/1.1 200 OK\r\nhvlock: OK\r\n\r\n", "HVLock:", false, "unchanged" },
        { "HTTP/1.1 200 OK\r\nHVLock: last", "HVLock:", true, "last" },
    };
    for (const auto& c : cases) {
        // Stays as it is when the header is not found, whereas a header with a blank value sets it
        // to an empty string.
        std::string value = "unchanged";
        EXPECT_EQ(FindAnswerHeaderValue(c.raw, c.name, value) != 0, c.found) << c.raw;
        EXPECT_EQ(value, c.value) << c.raw;
    }
}

// The id is cleared even when there is no lock header. The age is set just for "failed" words, to
// 0 if its header is absent or not a number; otherwise the 7 remains. An OK with an unknown report
// value counts as found but leaves the word alone.
TEST(ParseLockAnswer, TurnsLockHeadersIntoLockWords)
{
    struct Case {
        std::string headers;
        bool found;
        std::string word;
        std::string id;
        DWORD age;
    };
    const Case cases[] = {
        { "HVLock: OK\r\nHVLockID: 42\r\n", true, "locked", "42", 7 },
        { "HVLock: OK\r\n", true, "locked", "", 7 },
        { "HVLock: OK\r\nHVReport: MODIFIED\r\n", true, "modified", "", 7 },
        { "HVLock: OK\r\nHVReport: other\r\n", true, "before", "", 7 },
        { "HVLock: UNEDITABLE\r\n", true, "uneditable", "", 7 },
        { "HVLock: NORIGHT\r\n", true, "norights", "", 7 },
        { "HVLock: INTERRUPTED\r\n", true, "interrupted", "", 7 },
        { "HVLock: ok\r\nHVLockOwner: Doe_Jane\r\nHVLockAge: 3600000\r\n", true, "failed Doe_Jane",
            "", 3600000 },
        { "HVLock: HELD\r\nHVLockAge: x12\r\n", true, "failed ", "", 0 },
        { "HVLock: HELD\r\n", true, "failed ", "", 0 },
        { "HVReport: MODIFIED\r\n", false, "before", "", 7 },
    };
    for (const auto& c : cases) {
        std::string raw = "HTTP/1.1 200 OK\r\n" + c.headers + "\r\n";
        std::string id = "stale", word = "before";
        DWORD age = 7;
        EXPECT_EQ(ParseLockAnswer(raw, id, word, age) != 0, c.found) << c.headers;
        EXPECT_EQ(word, c.word) << c.headers;
        EXPECT_EQ(id, c.id) << c.headers;
        EXPECT_EQ(age, c.age) << c.headers;
    }
}

TEST(IsBareOkAnswer, OnlyTheStatusLineAloneAndTheUserHearsOfItOnTheLastAttempt)
{
    CPrivateMessages::SetGuiThread();
    CScriptedDialogs dialogs;
    EXPECT_TRUE(IsBareOkAnswer("HTTP/1.0 200 OK\r\n\r\n", FALSE));
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_TRUE(IsBareOkAnswer("HTTP/1.0 200 OK\r\n\r\n", TRUE));
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "nternet Error\nError Code : 666");
    // The status line has to match to the version digit, and nothing may follow it. Answers that
    // do not match show no box, even on the last attempt, so the count stays at 1.
    EXPECT_FALSE(IsBareOkAnswer("HTTP/1.1 200 OK\r\n\r\n", TRUE));
    EXPECT_FALSE(IsBareOkAnswer("HTTP/1.0 200 OK\r\nX: y\r\n\r\n", TRUE));
    EXPECT_EQ(dialogs.Boxes().size(), 1u);
}

TEST(FormatLockOwnerAndAge, OwnerNameAndRoundedAge)
{
    struct Case {
        std::string word;
        DWORD age;
        std::string owner;
        std::string ageText;
    };
    // Ages round to the nearest minute before they are split: 23 h 59 min 30 s becomes 24 hours
    // and reads "1 day", since parts that are zero are left out. 29 min 29 s stays at 29, and
    // 90000 ms gives 2.
    const DWORD minute = 60000, hour = 60 * minute, day = 24 * hour;
    const Case cases[] = {
        { "failed Smith_John", day + hour + minute + 1000, "Smith John", "for 1 day 1 hr 1 min" },
        { "failed x", 65 * minute, "x", "for 1 hr 5 mins" },
        { "failed x", 59000, "x", "for 1 min" },
        { "failed x", 23 * hour + 59 * minute + 30000, "x", "for 1 day" },
        { "failed x", 3 * day + 2 * hour + 29 * minute + 29000, "x", "for 3 days 2 hrs 29 mins" },
        { "failed x", 0, "x", "" },
        { "failed ", 90000, "another user", "for 2 mins" },
        { "failed    ", 0, "another user", "" },
    };
    for (const auto& c : cases) {
        // Both markers must be replaced, also where the age text ends up empty.
        std::string owner = "?", age = "?";
        FormatLockOwnerAndAge(c.word, c.age, owner, age);
        EXPECT_EQ(owner, c.owner) << c.word << " " << c.age;
        EXPECT_EQ(age, c.ageText) << c.word << " " << c.age;
    }
}

} // namespace
