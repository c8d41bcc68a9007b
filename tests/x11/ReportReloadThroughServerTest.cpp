// "Reload report" with words typed after a send, on the sample by hand through the X server: the
// words stay on the card and stay to be sent, by "Send report" or by the "Close studies" box
// that Ctrl+Q shows.
#include "ReportReloadSteps.h"
#include "SampleProgram.h"

#include <gtest/gtest.h>

#include <QTcpSocket>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace
{

using namespace x11test;

class CReportReloadThroughServerTest : public CSampleOnScreenTest
{
protected:
    // The test ends the program itself.
    CReportReloadThroughServerTest() { m_cleanExitAfterTest = false; }

    // A GET on the sample's server with the run's session; the body, empty on failure.
    std::string Get(const std::string& target) const
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        if (!socket.waitForConnected(10000))
            return {};
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: "
            + "sessionid=" + m_session + "\r\nConnection: close\r\n\r\n";
        socket.write(request.data(), qint64(request.size()));
        QByteArray answer;
        while (socket.waitForReadyRead(10000) || socket.bytesAvailable() > 0)
            answer += socket.readAll();
        const int body = answer.indexOf("\r\n\r\n");
        if (!answer.startsWith("HTTP/1.1 200") || body < 0)
            return {};
        return answer.mid(body + 4).toStdString();
    }

    // The run's server, from the line it printed into the run's private folder.
    bool FindServer()
    {
        for (const auto& entry : fs::directory_iterator(m_run->TempFolder())) {
            if (entry.path().filename().string().rfind("quorbex-sample.", 0) != 0)
                continue;
            std::ifstream in(entry.path() / "server.out");
            std::string address, word;
            if (!(in >> address >> word >> m_session))
                continue;
            m_port = std::atoi(address.substr(address.rfind(':') + 1).c_str());
            if (Get("/main/received").find(kSampleStudyUid) != std::string::npos)
                return true;
        }
        return false;
    }

    // A top-level window other than the ones given, once one shows over the area.
    std::uint32_t NewWindow(const std::vector<std::uint32_t>& known, const QRect& over,
        int seconds = 20, int steps = 8)
    {
        std::uint32_t found = 0;
        WaitUntil(
            [&] {
                for (int i = 1; i < steps; ++i)
                    for (int j = 1; j < steps; ++j)
                        for (std::uint32_t window : m_screen.WindowsAt(over.topLeft()
                                 + QPoint(over.width() * i / steps, over.height() * j / steps)))
                            if (std::find(known.begin(), known.end(), window) == known.end()
                                && m_screen.Geometry(window).width() > 150
                                && !m_screen.Geometry(window).contains(
                                    m_screen.Geometry(m_frame))) {
                                found = window;
                                return true;
                            }
                return false;
            },
            seconds);
        return found;
    }

    // F8 and "Request lock": the card, editable.
    void OpenLockedCard()
    {
        ASSERT_TRUE(FindServer()) << "the sample's server is not found";
        const QRect frame = m_screen.Geometry(m_frame);
        ASSERT_TRUE(m_screen.Focus(m_frame));
        ASSERT_TRUE(m_input.Key("F8"));
        m_card = NewWindow({ m_frame }, frame);
        ASSERT_NE(m_card, 0u) << "the report card did not show";
        const QRect card = m_screen.Geometry(m_card);
        CReportCardPlaces places;
        WaitUntil(
            [&] {
                places = FindReportCardPlaces(m_screen.Grab(card));
                return places.found;
            },
            20);
        if (!places.found)
            KeepShot(m_screen.Grab(card), "reload-card-not-found");
        ASSERT_TRUE(places.found) << "no buttons and states on the card";
        m_road = CUnsentEditRoad { frame, card, places.Button(1), places.Button(2),
            places.Observation(), [this](const std::string& target) { return Get(target); } };
        // The card takes a click once its idle update enabled the button; a hand clicks again.
        auto editable = [&] { return MeanGrey(m_screen.Grab(card), places.Observation()) > 253; };
        for (int attempt = 0; attempt < 5 && !editable(); ++attempt) {
            ASSERT_TRUE(m_input.Click(card.topLeft() + places.Button(2)));
            WaitUntil(editable, 5);
        }
        ASSERT_TRUE(editable()) << "the granted lock did not make the card editable";
    }

    // The card with a sent report: a sentence typed and "Send report" pressed.
    void SendFirstSentence()
    {
        ASSERT_NO_FATAL_FAILURE(OpenLockedCard());
        const QRect card = m_road.card;
        ASSERT_TRUE(m_input.Click(card.topLeft() + m_road.observation.center()));
        ASSERT_TRUE(m_input.Type("Four inserts in water."));
        std::string body;
        for (int attempt = 0; attempt < 6 && body.empty(); ++attempt) {
            ASSERT_TRUE(m_input.Click(card.topLeft() + m_road.send));
            WaitUntil(
                [&] {
                    body = Get("/main/reportbody?n=0");
                    return !body.empty();
                },
                5);
        }
        ASSERT_NE(body.find("Four+inserts+in+water."), std::string::npos) << body;
    }

    // Ctrl+Q; a "Close studies" box that comes (a status to set) is taken with its default OK.
    void Quit()
    {
        ASSERT_TRUE(m_screen.Focus(m_frame));
        ASSERT_TRUE(m_input.Key("ctrl+q"));
        std::uint32_t box = 0;
        WaitUntil(
            [&] {
                if (m_program.state() == QProcess::NotRunning)
                    return true;
                box = NewWindow({ m_frame, m_card }, m_road.frame, 1);
                return box != 0;
            },
            10);
        if (box && m_screen.Focus(box) && WaitUntil([&] { return m_screen.HasFocus(box); }, 10))
            m_input.Key("Return");
        EXPECT_EQ(ExitStatusOf(m_program, 60), 0);
    }

    int m_port = 0;
    std::string m_session;
    std::uint32_t m_card = 0;
    CUnsentEditRoad m_road;
};

} // namespace

TEST_F(CReportReloadThroughServerTest, WordsTypedAfterASendSurviveAReloadAndAreSent)
{
    ASSERT_NO_FATAL_FAILURE(SendFirstSentence());
    EXPECT_EQ(ReloadWithUnsentEdit(m_input, m_screen, m_road), "");
    Quit();
}

TEST_F(CReportReloadThroughServerTest, CtrlQOffersToSendTheWordsAReloadKept)
{
    ASSERT_NO_FATAL_FAILURE(SendFirstSentence());
    ASSERT_EQ(TypeAndReload(m_input, m_screen, m_road, "Thin septum."), "");
    const int sent = ReportUploads(m_road);
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("ctrl+q"));
    const std::uint32_t box = NewWindow({ m_frame, m_card }, m_road.frame);
    ASSERT_NE(box, 0u) << "no \"Close studies\" box";
    KeepShot(m_screen.Grab(m_screen.Geometry(box)), "reload-close-studies");
    // Its "OK" is the default: the sending it offers goes ahead.
    ASSERT_TRUE(m_screen.Focus(box));
    ASSERT_TRUE(WaitUntil([&] { return m_screen.HasFocus(box); }, 10));
    ASSERT_TRUE(m_input.Key("Return"));
    std::string body;
    WaitUntil(
        [&] {
            body = Get("/main/reportbody?n=" + std::to_string(sent));
            return !body.empty();
        },
        20);
    EXPECT_NE(body.find("Thin+septum."), std::string::npos) << "not sent: " << body;
    EXPECT_EQ(ExitStatusOf(m_program, 60), 0);
}

