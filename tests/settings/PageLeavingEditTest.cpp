// A page hears its number edits lose the focus while it lives; once it is being destroyed with
// the focus still in one of them, its handler no longer runs.
#include "CustomizeFixture.h"
#include "CustomizeSheetDriver.h"

#include "settings/PropCacheDir.h"
#include "settings/PropHashMarks.h"
#include "settings/PropLayout.h"
#include "settings/PropPrefetch.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace
{

using namespace sheettest;

class CPageLeavingEditTest : public CCustomizeFixture
{
};

TEST_F(CPageLeavingEditTest, AFocusLeavingAsThePageGoesReachesNoHandler)
{
    struct Case {
        const char* name;
        std::function<CPropPage*()> make;
        int editId;
        const char* typed; // a value the page's handler writes back otherwise
    };
    const Case cases[] = {
        { "cache", [] { return new CPropCacheDir; }, CPropCacheDir::kSizeId, "1" },
        { "prefetch", [] { return new CPropPrefetch; }, CPropPrefetch::kCycleId, "0" },
        { "layout", [] { return new CPropLayout; }, CPropLayout::kSplitLengthId, "99" },
        { "hash marks", [] { return new CPropHashMarks; }, CPropHashMarks::kAngleId, "95" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        CPropPage* page = c.make();
        layout->addWidget(page);
        page->Create();
        window.show();
        Activate(window);
        auto* edit = page->findChild<QLineEdit*>(QString::number(c.editId));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isEnabled());
        Type(*page, c.editId, c.typed);
        ASSERT_TRUE(edit->hasFocus());
        const QString typed = edit->text();

        // Whatever runs on the focus leaving during the destruction shows in the edit's text.
        auto rewritten = std::make_shared<int>(0);
        QObject::connect(edit, &QLineEdit::textChanged, [rewritten] { ++*rewritten; });
        delete page;
        EXPECT_EQ(*rewritten, 0) << typed.toStdString();
    }
}

// While the page lives, leaving the edit still runs its handler.
TEST_F(CPageLeavingEditTest, LeavingTheEditOfALivePageRunsItsHandler)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new CPropCacheDir;
    layout->addWidget(page);
    page->Create();
    window.show();
    Activate(window);
    Type(*page, CPropCacheDir::kSizeId, "1");
    Control<QWidget>(*page, CPropCacheDir::kFolderId)->setFocus();
    Pump();
    EXPECT_EQ(Control<QLineEdit>(*page, CPropCacheDir::kSizeId)->text(), "128");
}

} // namespace
