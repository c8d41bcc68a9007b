/*
 * Checks the prompt that offers images created in the viewer for sending. The fixture opens a
 * session at a scripted HTTP server and starts the base fixture's job machinery; Press() leaves an
 * answer that clicks one button when the prompt appears. RunSendViewerImagePrompt() then fills the
 * send list and upload jobs carry the images, so the tests compare the return value, the list and
 * the number of requests. The jobs need the images and the server, so they must end before either
 * goes.
 */
#include "server/SendViewerImageDlg.h"

#include "app/AppCommands.h"
#include "app/AppSessions.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "server/ServerClient.h"
#include "support/ScriptedHttpServer.h"
#include "tests/server/CacheTestSupport.h"

#include <gtest/gtest.h>

#include <QPushButton>

namespace
{

// The chosen images go to upload jobs; a scripted server takes them.
class CSendViewerImageDlgTest : public cachetest::CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        CPrivateMessages::SetGuiThread();
        AppSessions().m_sendList.clear();
        AppSessions().m_viewerImages.clear();
        Start();
        AppSessions().ServerClient().proxySetting = 0;
        server.SetHandler(
            [](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", "OK\n"); });
        ASSERT_TRUE(server.Start());
        CServerSessionInfo info;
        info.scheme = "http";
        info.host = server.Host();
        info.port = server.Port();
        AppSessions().ServerClient().SetSession(false, info, nullptr);
        ++AppSessions().ServerClient().Session(false).useCount;
    }
    void TearDown() override
    {
        // The order matters: the jobs end while the server still answers, then their posted
        // messages are delivered, and only then are the server, the session and the shared lists
        // cleared.
        Stop(); // waits for the upload jobs
        CPrivateMessages::Pump();
        server.Stop();
        AppSessions().ServerClient().ClearSession(false);
        AppSessions().ServerClient().Session(false).useCount = 0;
        AppSessions().m_sendList.clear();
        AppCommands().m_sendPending = FALSE;
        AppSessions().m_viewerImages.clear();
        CacheFolderTest::TearDown();
    }
    // Answers the prompt by pressing the button with this id.
    void Press(int id)
    {
        dialogs.AnswerDialog([this, id](QDialog& dialog) {
            // A dialog of another type is ended with IDABORT instead of being pressed.
            auto* prompt = dynamic_cast<CSendViewerImageDlg*>(&dialog);
            if (!prompt)
                return static_cast<int>(IDABORT);
            title = dialog.windowTitle().toStdString();
            prompt->Button(id)->click();
            return dialog.result();
        });
    }

    ScriptedHttpServer server;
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
    // image and sibling share a group and stranger has its own, so a series send from image must
    // take two of the three.
    CDcvGroup group;
    CDcvGroup otherGroup;
    CDcvImage& image = *new CDcvImage;
    CDcvImage& sibling = *new CDcvImage;
    CDcvImage& stranger = *new CDcvImage;
    image.SetGroup(&group);
    sibling.SetGroup(&group);
    stranger.SetGroup(&otherGroup);
    group.AddImageAtTail(&image);
    group.AddImageAtTail(&sibling);
    otherGroup.AddImageAtTail(&stranger);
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
        // Made in the viewer and not sent yet; the results of the last send are not awaited.
        for (CDcvImage* made : { &image, &stranger, &sibling })
            AppCommands().AddViewerImage(made);
        AppSessions().m_sendList.clear();
        AppCommands().m_sendPending = FALSE;
        Press(c.button);
        EXPECT_EQ(RunSendViewerImagePrompt(&image), c.result) << c.name;
        EXPECT_EQ(AppSessions().m_sendList, c.sent) << c.name;
        EXPECT_EQ(title, " Images created by viewer");
    }
    EXPECT_EQ(dialogs.DialogCount(), 3);
    Stop(); // the upload jobs end before the groups go
    // One request per image sent: 1 for the image, 2 for the series, 0 for cancel.
    EXPECT_EQ(server.RequestCount(), 3u);
    AppSessions().m_sendList.clear();
    AppCommands().m_sendPending = FALSE;
    AppSessions().m_viewerImages.clear();
    // The groups are locals and the images are on the heap. The links are cut on both sides before
    // the references are released, so no group is left pointing at a released image.
    group.UnlinkImage(&image);
    group.UnlinkImage(&sibling);
    otherGroup.UnlinkImage(&stranger);
    for (CDcvImage* made : { &image, &sibling, &stranger }) {
        made->SetGroup(nullptr);
        made->Release();
    }
}

} // namespace
