/*
 * Checks how a panel is made from a stored type name and state text, and how a panel without a
 * window stops being the active one. Making a panel depends on the document the maker was given.
 * The active panel is application-wide state that the maker changes through OnCellPanel.
 */
#include "app/ImagePanelMaker.h"

#include "app/AppActive.h"
#include "app/AppDocument.h"
#include "app/AppViewer.h"
#include "data/DicomDoc.h"
#include "viewer/ImagePanel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

TEST(CImagePanelMaker, MakesTheBaseKindOnlyWhileItHoldsAStudyDocument)
{
    ASSERT_EQ(AppDocument().m_pStudyDoc, nullptr) << "no study is open in this program";
    CDicomDoc document;
    struct Case {
        CDicomDoc* held;
        const char* type;
        const char* state;
        bool made;
    };
    // The base state is a number followed by a blank: 16711680 comes back as the panel's colour,
    // while "x" holds no number and gives no panel.
    const Case cases[] = {
        { &document, "base", "16711680 ", true },
        { nullptr, "base", "16711680 ", false },
        { &document, "base", "x", false },
        // Without an open study no state text names an image.
        { &document, "image", "1 1 0 0 0 0", false },
        { &document, "other", "", false },
    };
    for (const Case& c : cases) {
        CImagePanelMaker maker(c.held);
        std::unique_ptr<CQBPanel> panel(
            maker.CreateFromState(nullptr, nullptr, c.type, c.state, 0));
        EXPECT_EQ(panel != nullptr, c.made) << c.type << " '" << c.state << "'";
        if (panel) {
            EXPECT_EQ(panel->GetColor(), 16711680u);
        }
    }
}

TEST(CImagePanelMaker, APanelWithoutAWindowLeavesTheApplicationWithoutAnActivePanel)
{
    CImagePanelMaker maker(nullptr);
    CImagePanel gone(3); // never given a window
    CImagePanel other(3);
    // Points at a local object, so the last OnCellPanel call must also clear it before the panel
    // goes out of scope.
    AppActive().m_pActivePanel = &gone;
    maker.OnCellPanel(nullptr, &other);
    EXPECT_EQ(AppActive().m_pActivePanel, &gone) << "only the panel itself counts";
    maker.OnCellPanel(nullptr, &gone);
    EXPECT_EQ(AppActive().m_pActivePanel, nullptr);
}

TEST(CImagePanelMaker, WithoutMainFramesTheApplicationsMakerHoldsNoDocument)
{
    ASSERT_EQ(AppViewer().m_pImagePanelMaker.get(), nullptr);
    EXPECT_EQ(GetImagePanelMaker().m_pDocument, nullptr);
}

} // namespace
