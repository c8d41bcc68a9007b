/*
 * Runs the prompt for sending viewer images with scripted button presses and checks which images
 * end up in the application's send list. The prompt works on lists of the global application
 * object, so the fixture empties them around each test. Press must be called before the prompt
 * runs, since it only registers the answer.
 */
#include "server/SendViewerImageDlg.h"

#include "app/QBApp.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"

#include <gtest/gtest.h>

#include <QPushButton>

namespace
{

class CSendViewerImageDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPrivateMessages::SetGuiThread();
        g_app.m_sendList.clear();
        g_app.m_viewerImages.clear();
    }
    void TearDown() override
    {
        g_app.m_sendList.clear();
        g_app.m_viewerImages.clear();
    }
    // Answers the prompt by pressing the button with this id.
    void Press(int id)
    {
        dialogs.AnswerDialog([this, id](QDialog& dialog) {
            auto* prompt = dynamic_cast<CSendViewerImageDlg*>(&dialog);
            // Some other dialog would be aborted and leave the title unset, so the test fails
            // instead of hanging.
            if (!prompt)
                return static_cast<int>(IDABORT);
            title = dialog.windowTitle().toStdString();
            // The click goes through the dialog's own handling, and the result is read back from
            // it afterwards.
            prompt->Button(id)->click();
            return dialog.result();
        });
    }

    CScriptedDialogs dialogs;
    std::string title;
};

TEST_F(CSendViewerImageDlgTest, NoImageShowsNothing)
{
    EXPECT_FALSE(RunSendViewerImagePrompt(nullptr));
    EXPECT_EQ(dialogs.DialogCount(), 0);
}

TEST_F(CSendViewerImageDlgTest, ButtonsSendAndEnd)
{
    CDcvGroup group;
    CDcvGroup otherGroup;
    CDcvImage& image = *new CDcvImage;
    CDcvImage& sibling = *new CDcvImage;
    CDcvImage& stranger = *new CDcvImage;
    image.SetGroup(&group);
    sibling.SetGroup(&group);
    stranger.SetGroup(&otherGroup);
    struct Case {
        const char* name;
        int button;
        BOOL result;
        std::vector<CDcvImage*> sent;
    };
    const Case cases[] = {
        { "image", IDC_SEND_IMAGE, TRUE, { &image } },
        { "series", IDC_SEND_SERIES, TRUE, { &image, &sibling } },
        { "cancel", IDCANCEL, FALSE, {} },
    };
    for (const Case& c : cases) {
        // The stranger stands between the two images of the group, so sending the series has to
        // select by group and keep the order.
        g_app.m_viewerImages = { &image, &stranger, &sibling };
        g_app.m_sendList.clear();
        Press(c.button);
        EXPECT_EQ(RunSendViewerImagePrompt(&image), c.result) << c.name;
        EXPECT_EQ(g_app.m_sendList, c.sent) << c.name;
        EXPECT_EQ(title, " Images created by viewer");
    }
    EXPECT_EQ(dialogs.DialogCount(), 3);
    // The lists hold plain pointers and the groups are locals, so both ties are cut before the
    // images are released.
    g_app.m_sendList.clear();
    g_app.m_viewerImages.clear();
    for (CDcvImage* made : { &image, &sibling, &stranger }) {
        made->SetGroup(nullptr);
        made->Release();
    }
}

} // namespace
