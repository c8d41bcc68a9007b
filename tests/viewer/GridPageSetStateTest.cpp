/*
 * Tests that a page set's layout survives being written as text and read back, and that a damaged
 * text still leaves usable pages. SetOfPages owns the pages and places them in a set, while
 * ImageFactory rebuilds panels from the type and state found in the text. ReadState moves the
 * caller's pointer along, which shows how far it read. Viewer-wide display modes are stored in the
 * text too, so they are shared state that the fixture resets after each test.
 */
#include "support/StubViewerHost.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/PageCell.h"
#include "viewer/PanelFactory.h"
#include "viewer/QBPanel.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

namespace
{

class ImageFactory : public CPanelFactory
{
public:
    // Keeps its state text unchanged, so a test can plant unbalanced parentheses and check that
    // they are read as content, not as structure.
    class Panel : public CQBPanel
    {
    public:
        explicit Panel(std::string state)
            : CQBPanel(0)
            , m_state(std::move(state))
        {
        }
        std::string GetTypeName() const override { return "image"; }
        void WriteState(std::string& text, int) override { text = m_state; }
        std::string m_state;
    };
    CQBPanel* CreatePanel(
        CGridPage*, const std::string& type, const std::string& state, int) override
    {
        return type == "image" ? new Panel(state) : nullptr;
    }
};

// A displayed set of a number of pages on 900 x 600 monitors.
struct SetOfPages {
    explicit SetOfPages(int pages, CPanelFactory* factory)
        : set(TRUE)
    {
        for (int i = 0; i < pages; ++i) {
            auto page = std::make_unique<CGridPage>();
            page->Create(900, 600, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, factory, 0, &set, i);
            set.SetPage(i, page.get());
            this->pages.push_back(std::move(page));
        }
    }
    // The pages belong to the vector, which is destroyed before the set because it is declared
    // after it. Emptying the slots first keeps the set from holding freed pages.
    ~SetOfPages()
    {
        for (std::size_t i = 0; i < pages.size(); ++i)
            set.SetPage(static_cast<int>(i), nullptr);
    }
    std::string State() const
    {
        std::string text;
        set.WriteState(text, 1);
        return text;
    }
    CGridPageSet set;
    std::vector<std::unique_ptr<CGridPage>> pages;
};

class CGridPageSetState : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ViewerSettings().SetLocalizerLinesMode(0);
        ViewerSettings().SetHashMarksMode(0);
    }
    ImageFactory factory;
};

} // namespace

TEST_F(CGridPageSetState, RoundTripWithLinksAcrossPages)
{
    SetOfPages written(2, &factory);
    ASSERT_TRUE(written.pages[0]->SetGrid(3, 2));
    ASSERT_TRUE(written.pages[1]->SetSplitGrid('v', 2));
    written.pages[1]->GetCells()[2]->SetPanel(new ImageFactory::Panel("(("));
    ASSERT_TRUE(written.set.LinkCellsAt(0, 5, 1, 0));
    // Cell 0 of page 1 now has a link on each side, one of them from another page.
    ASSERT_TRUE(written.set.LinkCellsAt(1, 0, 1, 2));
    ViewerSettings().SetLocalizerLinesMode(1);
    ViewerSettings().SetHashMarksMode(2); // only mode 1 is stored
    std::string text = written.State();

    // Both modes are cleared so that what is found after reading can only come from the text.
    ViewerSettings().SetLocalizerLinesMode(0);
    ViewerSettings().SetHashMarksMode(0);
    SetOfPages read(2, &factory);
    const char* p = text.c_str();
    ASSERT_TRUE(read.set.ReadState(p)) << text;
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(InstalledViewerStub().allLocalizerLines, 1);
    EXPECT_EQ(InstalledViewerStub().allHashMarks, 0);
    EXPECT_EQ(read.State(), text);
    EXPECT_EQ(read.pages[0]->GetCells()[5]->GetLinkNext(), read.pages[1]->GetCells()[0]);
    EXPECT_EQ(read.pages[1]->GetCells()[2]->GetLinkPrev(), read.pages[1]->GetCells()[0]);
}

TEST_F(CGridPageSetState, MorePagesOrFewerPagesThanSlots)
{
    SetOfPages three(3, &factory);
    for (auto& page : three.pages)
        ASSERT_TRUE(page->SetGrid(2, 2));
    three.pages[2]->GetCells()[0]->SetPanel(new ImageFactory::Panel(")("));
    std::string text = three.State();

    SetOfPages one(1, &factory);
    const char* p = text.c_str();
    ASSERT_TRUE(one.set.ReadState(p)); // the surplus pages, parentheses and all, are parsed
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(one.pages[0]->GetCells().size(), 4u);

    SetOfPages four(4, &factory);
    ASSERT_TRUE(four.pages[3]->SetGrid(3, 3));
    p = text.c_str();
    ASSERT_TRUE(four.set.ReadState(p));
    // The text describes three pages, so the fourth loses its nine cells and falls back to one.
    EXPECT_EQ(four.pages[3]->GetCells().size(), 1u);
}

TEST_F(CGridPageSetState, OldVersionsAndDecimalCommaLocale)
{
    SetOfPages set(1, &factory);
    ViewerSettings().SetLocalizerLinesMode(1);
    const char* version0 = "(0 1 *";
    ASSERT_TRUE(set.set.ReadState(version0));
    EXPECT_EQ(set.pages[0]->GetCells().size(), 1u);
    // The mode was switched on above; reading a version 0 text turns it off.
    EXPECT_EQ(InstalledViewerStub().allLocalizerLines, 0);

    // Layout numbers never follow the user's locale.
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string it returned.
    std::string keep = saved ? saved : "C";
    // The call returns null where this locale is not installed; the test then runs in the current
    // one and its failure message says so.
    bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    ASSERT_TRUE(set.pages[0]->SetGrid(3, 1));
    std::string text = set.State();
    std::setlocale(LC_NUMERIC, keep.c_str());
    EXPECT_EQ(text,
        "(2 0 0 1 (0 (0 )(2 2 3333 3 6667 )(3 0 0 2 0 1 v1 2 3 0 1 v2 3 1 0 1 v)"
        "10 scen?ccen?)2 0 )")
        << (comma ? "with a decimal-comma locale" : "C locale only");
}

TEST_F(CGridPageSetState, DamagedTextsLeaveOneCellPerPage)
{
    // The count 4294967295 is the largest unsigned 32-bit number; a reader looping by it would go
    // on long after the text had ended.
    const char* damaged[] = {
        "", "(",
        "(3 0 0 1 *)", // unknown version
        "(2 0 0 1 (1 (0 )(0 )(1 0 0 1 0 1 v)0 ))", // page of an unknown version
        "(2 0 0 2 * (0 (0 )(0 )(1 0 0 1 0 1 i", // cut short in a surplus page
        "(2 0 0 4294967295 **", // far more pages than present
        "(2 0 0 2 *(0 (0 )(0 )(1 0 0 1 0 1 q)0 ))", // unknown content mark in a surplus page
        "(2 0 0 1 (0 (1 2 5000 )(0 )(1 0 0 1 0 1 v)0 )", // line no cell uses, count right: reads
    };
    for (const char* text : damaged) {
        SetOfPages set(1, &factory);
        ASSERT_TRUE(set.pages[0]->SetGrid(2, 2));
        const char* p = text;
        BOOL ok = set.set.ReadState(p);
        // The page started with four cells, so a single one shows that it was reset and not left
        // half read.
        EXPECT_EQ(set.pages[0]->GetCells().size(), 1u) << text;
        // Only the last text contains this line entry, so it is the only one expected to read.
        EXPECT_EQ(ok != 0, std::string(text).find("(1 2 5000 )") != std::string::npos) << text;
        // Even on failure the pointer may not pass the closing zero.
        EXPECT_LE(p, text + std::char_traits<char>::length(text)) << text;
    }
}

