/*
 * Exercises CDialogService, which derives buttons from message-box flags and shows boxes and
 * dialogs, either for real, through scripted answers or by way of a router. Most tests put a
 * CScriptedDialogs on the stack, queue answers in it, call the service and compare the returned
 * button ids with what the script recorded. A box asked for on a worker thread is answered on the
 * GUI thread, so the test thread has to pump private messages until the answer arrives. Scripts
 * and router are state of the service itself, so a test that replaces them has to put them back
 * before it ends.
 */
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

class CDialogServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The thread running the test becomes the GUI thread; the worker tests rely on this, as
        // the same thread pumps for them.
        CPrivateMessages::SetGuiThread();
        CPrivateMessages::Open();
    }
};

TEST_F(CDialogServiceTest, ButtonsAndDefaultFollowTheFlags)
{
    struct Case {
        UINT flags;
        std::vector<int> buttons;
        int defaultButton;
    };
    const Case cases[] = {
        { MB_OK, { IDOK }, IDOK }, { MB_OK | MB_ICONERROR | MB_TOPMOST, { IDOK }, IDOK },
        { MB_OKCANCEL, { IDOK, IDCANCEL }, IDOK },
        { MB_OKCANCEL | MB_DEFBUTTON2, { IDOK, IDCANCEL }, IDCANCEL },
        { MB_YESNO | MB_ICONQUESTION, { IDYES, IDNO }, IDYES },
        { MB_YESNO | MB_DEFBUTTON2, { IDYES, IDNO }, IDNO },
        { MB_YESNOCANCEL | MB_DEFBUTTON3, { IDYES, IDNO, IDCANCEL }, IDCANCEL },
        { MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, { IDABORT, IDRETRY, IDIGNORE }, IDRETRY },
        { MB_RETRYCANCEL, { IDRETRY, IDCANCEL }, IDRETRY },
        { MB_YESNO | MB_DEFBUTTON3, { IDYES, IDNO }, IDYES }, // no third button: the first
    };
    for (const Case& c : cases) {
        // Hex keeps the parts of the flags apart in a failure message: 0x104 is type 4 (Yes/No)
        // with the second button as default, so IDNO.
        EXPECT_EQ(CDialogService::Buttons(c.flags), c.buttons) << std::hex << c.flags;
        EXPECT_EQ(CDialogService::DefaultButton(c.flags), c.defaultButton) << std::hex << c.flags;
    }
}

TEST_F(CDialogServiceTest, ScriptedBoxesAnswerInOrderThenWithTheDefault)
{
    CScriptedDialogs script;
    script.AnswerBox(IDNO);
    EXPECT_EQ(CDialogService::MessageBox(nullptr, "Delete?", "Cache", MB_YESNO), IDNO);
    // The one queued answer is used up, so this IDNO comes from the flags: the second of Yes and
    // No.
    EXPECT_EQ(CDialogService::MessageBox(nullptr, "Again?", "", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(CDialogService::MessageBox(nullptr, "Done", "", MB_OK), IDOK);
    // Boxes answered by default are recorded as well, hence three and not one.
    ASSERT_EQ(script.Boxes().size(), 3u);
    EXPECT_EQ(script.Boxes()[0].text, "Delete?");
    EXPECT_EQ(script.Boxes()[0].caption, "Cache");
    EXPECT_EQ(script.Boxes()[0].flags, MB_YESNO);
}

TEST_F(CDialogServiceTest, ScriptsEndWithTheirObject)
{
    CScriptedDialogs keep;
    CDialogService::SetScripts({}, {});
    EXPECT_FALSE(CDialogService::IsScripted());
    {
        CScriptedDialogs outer;
        {
            CScriptedDialogs inner;
            inner.AnswerBox(IDCANCEL);
            EXPECT_EQ(CDialogService::MessageBox(nullptr, "x", "", MB_OKCANCEL), IDCANCEL);
        }
        // The inner script took its answer and its record with it; the outer one, with nothing
        // queued, gives the first button and has recorded this box alone.
        EXPECT_EQ(CDialogService::MessageBox(nullptr, "y", "", MB_OKCANCEL), IDOK);
        EXPECT_EQ(outer.Boxes().size(), 1u);
    }
    // The outer script puts back what it found, which was no script at all.
    EXPECT_FALSE(CDialogService::IsScripted());
}

TEST_F(CDialogServiceTest, WorkerBoxIsShownOnTheGuiThread)
{
    // Its own handlers are replaced just below; it is here to restore the earlier scripts when the
    // test ends.
    CScriptedDialogs script;
    std::thread::id shownOn;
    CDialogService::SetScripts(
        [&](const CMessageBoxRequest& r) {
            shownOn = std::this_thread::get_id();
            return r.text == "from worker" ? IDRETRY : IDABORT;
        },
        {});
    std::atomic<int> answer { 0 };
    std::thread worker(
        [&] { answer = CDialogService::MessageBox(nullptr, "from worker", "", MB_RETRYCANCEL); });
    // The worker waits inside MessageBox until this thread pumps, so joining it first would block
    // both. Zero can mean "no answer yet" because button ids start at 1.
    for (int i = 0; i < 5000 && answer == 0; ++i) {
        CPrivateMessages::Pump(0x8000, 0xFFFF);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_EQ(answer, IDRETRY);
    EXPECT_EQ(shownOn, std::this_thread::get_id());
}

TEST_F(CDialogServiceTest, ScriptedDialogCanFillFieldsAndChooseTheResult)
{
    CScriptedDialogs script;
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    script.AnswerDialog([edit](QDialog& d) {
        edit->setText(QStringLiteral("typed"));
        d.accept();
        // QDialog::Accepted is 1, the same value as IDOK, but Rejected is 0 and has to be turned
        // into IDCANCEL, which is 2.
        return d.result();
    });
    script.AnswerDialog(QDialog::Rejected);
    EXPECT_EQ(CDialogService::RunModal(&dialog), IDOK);
    EXPECT_EQ(edit->text(), QStringLiteral("typed"));
    EXPECT_EQ(CDialogService::RunModal(&dialog), IDCANCEL) << "a plain rejection is Cancel";
    EXPECT_EQ(CDialogService::RunModal(&dialog), IDCANCEL) << "unscripted dialogs are cancelled";
    EXPECT_EQ(script.DialogCount(), 3);
    EXPECT_EQ(CDialogService::RunModal(nullptr), -1);
}

// With a router installed, boxes (a worker's too, on the GUI thread) and dialogs asked of the
// service go to it; the router's own way to the screen is not routed again.
TEST_F(CDialogServiceTest, ARouterTakesEveryBoxAndDialogAskedOfTheService)
{
    struct CRouter : CModalRouter {
        std::vector<std::string> boxes;
        int dialogs = 0;
        std::thread::id boxThread;
        int RouteBox(const CMessageBoxRequest& request) override
        {
            boxes.push_back(request.text);
            boxThread = std::this_thread::get_id();
            // Calling MessageBox here instead would come straight back to this method.
            return CDialogService::ShowBox(request);
        }
        int RouteDialog(QDialog* dialog) override
        {
            ++dialogs;
            return CDialogService::RunDialog(dialog);
        }
    } router;
    CScriptedDialogs script;
    // One box answer for two routed boxes: "direct" takes it and "from worker" falls back to its
    // default, IDOK.
    script.AnswerBox(IDNO);
    script.AnswerDialog(IDOK);
    CDialogService::SetRouter(&router);
    EXPECT_EQ(CDialogService::MessageBox(nullptr, "direct", "", MB_YESNO), IDNO);
    std::atomic<int> answer { 0 };
    std::thread worker(
        [&] { answer = CDialogService::MessageBox(nullptr, "from worker", "", MB_OKCANCEL); });
    for (int i = 0; i < 5000 && answer == 0; ++i) {
        CPrivateMessages::Pump(0x8000, 0xFFFF);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    QDialog dialog;
    EXPECT_EQ(CDialogService::RunModal(&dialog), IDOK);
    // The router is a local object, so the service must let go of it before the test returns.
    CDialogService::SetRouter(nullptr);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(router.boxes, (std::vector<std::string> { "direct", "from worker" }));
    EXPECT_EQ(router.boxThread, std::this_thread::get_id());
    EXPECT_EQ(router.dialogs, 1);
    // Without the router the service shows them itself.
    EXPECT_EQ(CDialogService::MessageBox(nullptr, "plain", "", MB_OK), IDOK);
    EXPECT_EQ(router.boxes.size(), 2u);
    // The script sits behind the router and also answers "plain", so it counts one box more than
    // the router.
    EXPECT_EQ(script.Boxes().size(), 3u);
}

// The real box, closed by a timer: its buttons come from the flags and the pressed one is
// returned. Bounded by a second timer so a fault cannot hang the run.
TEST_F(CDialogServiceTest, RealBoxReturnsThePressedButton)
{
    CScriptedDialogs keep; // puts the harness's default answers back afterwards
    CDialogService::SetScripts({}, {});
    ASSERT_FALSE(CDialogService::IsScripted());
    bool sawButtons = false;
    // Queued before the blocking call below; it fires once the box runs its own event loop and is
    // the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        sawButtons = box->button(QMessageBox::Yes) && box->button(QMessageBox::No)
            && !box->button(QMessageBox::Ok)
            && box->defaultButton() == box->button(QMessageBox::No);
        box->button(QMessageBox::No)->click();
    });
    // Captures nothing, as it may fire after this test has returned and its locals are gone.
    QTimer::singleShot(5000, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    EXPECT_EQ(
        CDialogService::MessageBox(nullptr, "Real?", "Caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_TRUE(sawButtons);
}

} // namespace
