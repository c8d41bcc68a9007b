// The whole of a reader's work on the sample study, by hand through the X server (XTest), as
// tools/dev.sh run starts it: the ruler is picked from its bar and drawn, the report card (F8)
// asks for the lock, takes a sentence, the state "Preliminary" and a thumbnail dropped on it as
// a figure, and sends them to the server; words typed after the send survive "Reload report";
// a thumbnail dragged onto the print card prints into a PDF file; Ctrl+D lists a DICOMDIR
// folder's studies; and Ctrl+Q ends the program. Each step is looked for in the screen grab,
// and the report in what the server took.
#include "../print/PrintedPagesFixture.h"
#include "DicomDirFolderStep.h"
#include "ReportReloadSteps.h"
#include "SampleProgram.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace
{

using namespace x11test;

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool IsRulerIcon(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) > 140 && qGreen(pixel) < 200 && qBlue(pixel) < 90;
}

bool Dark(QRgb pixel)
{
    return qGray(pixel) < 90;
}

using CCardPlaces = CReportCardPlaces;

// The state the main window's report bar shows in its state box, read from a grab of the frame
// (the box sits under the bar's caption band, at its left); empty without a band.
std::string ReportBarState(const QImage& shot)
{
    auto band = [&](int y) {
        const QRgb first = shot.pixel(shot.width() / 5, y);
        if (qBlue(first) < qRed(first) + 60)
            return false;
        for (int i = 2; i < 5; ++i)
            if (shot.pixel(shot.width() * i / 5, y) != first)
                return false;
        return true;
    };
    int bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        if (band(y) && (y + 1 == shot.height() || !band(y + 1)))
            bottom = y;
    if (bottom < 0)
        return {};
    const QRect box(0, bottom + 1, 240, 36);
    std::string best;
    double bestMatch = 0.3;
    for (const char* state : { "Unviewed", "Viewed", "Read", "Dictated", "Preliminary", "Final" }) {
        const double match = TextMatch(shot, box, QString::fromLatin1(state), QApplication::font(),
            [](QRgb pixel) { return qGray(pixel) < 128; });
        if (match > bestMatch) {
            bestMatch = match;
            best = state;
        }
    }
    return best;
}

// The run's server: its address and start-up session, as it printed them.
struct CSampleServer {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string session;

    // A GET with the session; the answer's body, empty on failure.
    std::string Get(const std::string& target) const
    {
        QTcpSocket socket;
        socket.connectToHost(QString::fromStdString(host), quint16(port));
        if (!socket.waitForConnected(10000))
            return {};
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host
            + "\r\nCookie: sessionid=" + session + "\r\nConnection: close\r\n\r\n";
        socket.write(request.data(), qint64(request.size()));
        QByteArray answer;
        while (socket.waitForReadyRead(10000) || socket.bytesAvailable() > 0)
            answer += socket.readAll();
        const int body = answer.indexOf("\r\n\r\n");
        if (!answer.startsWith("HTTP/1.1 200") || body < 0)
            return {};
        return answer.mid(body + 4).toStdString();
    }
};

class CWholeRoadThroughServerTest : public CSampleOnScreenTest
{
protected:
    // The road's own end asks for the clean exit; a road broken halfway may leave a box open.
    CWholeRoadThroughServerTest() { m_cleanExitAfterTest = false; }

    // A top-level window other than the ones given, once one shows over the area (looked for
    // on a grid of points over it).
    std::uint32_t NewWindow(const std::vector<std::uint32_t>& known, const QRect& over, int seconds)
    {
        std::uint32_t found = 0;
        WaitUntil(
            [&] {
                for (int i = 1; i < 8; ++i)
                    for (int j = 1; j < 8; ++j)
                        for (std::uint32_t window : m_screen.WindowsAt(over.topLeft()
                                 + QPoint(over.width() * i / 8, over.height() * j / 8)))
                            // A window manager's frame of the main window is no new one.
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

    // The run's server, from the line it printed into the run's private folder.
    CSampleServer FindServer()
    {
        for (const auto& entry : fs::directory_iterator(m_run->TempFolder())) {
            if (entry.path().filename().string().rfind("quorbex-sample.", 0) != 0)
                continue;
            std::ifstream in(entry.path() / "server.out");
            std::string address, word;
            CSampleServer server;
            if (!(in >> address >> word >> server.session))
                continue;
            server.port = std::atoi(address.substr(address.rfind(':') + 1).c_str());
            // Up once it has served the study.
            if (server.Get("/main/received").find(x11test::kSampleStudyUid) != std::string::npos)
                return server;
        }
        return {};
    }

    // The thumbnails of the study strip in a grab of the frame: disks of a thumbnail's size (the
    // grey icons of a bar above the strip are smaller).
    static std::vector<QRect> Thumbnails(const QImage& shot)
    {
        std::vector<QRect> found = Blobs(
            shot, QRect(0, 0, 160, shot.height() / 2),
            [](QRgb p) { return InDisk(qGray(p)) && std::abs(qRed(p) - qBlue(p)) < 12; }, 200);
        found.erase(std::remove_if(found.begin(), found.end(),
                        [](const QRect& r) { return r.width() < 30 || r.height() < 30; }),
            found.end());
        return found;
    }

    // The windows over the screen point that belong to none of the windows given (a window
    // manager's frames count as the window inside).
    int StrayWindowsAt(QPoint screen, const std::vector<std::uint32_t>& known)
    {
        std::vector<std::uint32_t> clients;
        for (std::uint32_t window : known)
            clients.push_back(m_screen.ClientOf(window));
        int stray = 0;
        for (std::uint32_t window : m_screen.WindowsAt(screen)) {
            const std::uint32_t client = m_screen.ClientOf(window);
            if (std::find(clients.begin(), clients.end(), client) != clients.end())
                continue;
            const QRect area = m_screen.Geometry(window);
            std::fprintf(stderr, "a stray window over %d,%d: %d,%d %dx%d\n", screen.x(), screen.y(),
                area.x(), area.y(), area.width(), area.height());
            ++stray;
        }
        return stray;
    }

    // Alt+R on the card: its menus "Report panel" (the first) and "Report" share the key, which
    // opens one and then the other. True once the one asked for shows.
    bool OpenCardMenu(bool first)
    {
        if (!m_screen.Focus(m_cardWindow))
            return false;
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!m_input.Key("alt+r"))
                return false;
            std::vector<std::uint32_t> popups;
            if (!WaitUntil(
                    [&] {
                        popups = m_screen.Popups();
                        return !popups.empty();
                    },
                    10))
                return false;
            // The first menu's popup opens at the card's left edge.
            const bool atLeft = m_screen.Geometry(popups.front()).left() < m_card.left() + 60;
            if (atLeft == first)
                return true;
            m_input.Key("Escape");
            m_input.Key("Escape");
            WaitUntil([&] { return m_screen.Popups().empty(); }, 10);
            m_screen.Focus(m_cardWindow);
        }
        return false;
    }

    // The road's steps, in the order a reader takes them.
    void FindTheServer();
    void MeasureWithTheRuler();
    void OpenTheReportCard();
    void LockTheReport();
    void TypeAndChoosePreliminary();
    void DragAThumbnailOntoTheReportCard();
    void SendTheReport();
    void ReloadKeepsWhatWasSent();
    void PutTheReportCardAside();
    void KeepTheReportCardOnTop();
    void AnswerTheFinalQuestionInFrontOfTheCard();
    void PrintAThumbnailIntoAPdf();
    void OpenADicomDirFolder();
    void QuitWithCtrlQ();

    // What the steps leave for the later ones.
    QRect m_frameRect;
    CSampleServer m_server;
    std::uint32_t m_cardWindow = 0;
    QRect m_card;
    CCardPlaces m_places;
    QRect m_firstLine; // the observation's first line, in the card
    int m_markBefore = 0; // dark pixels of an unchosen state's mark
    int m_figureDisks = 0; // disk pixels on the card before the figure came
};

void CWholeRoadThroughServerTest::FindTheServer()
{
    m_frameRect = m_screen.Geometry(m_frame);
    m_server = FindServer();
    ASSERT_NE(m_server.port, 0) << "the sample's server is not found";
}

// The ruler, from the Annotation tools bar that the View menu shows, drawn 40 mm long across
// series 1's disk: its label reads the length.
void CWholeRoadThroughServerTest::MeasureWithTheRuler()
{
    const QRect frame = m_frameRect;
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("alt+v"));
    Pause(400);
    ASSERT_TRUE(m_input.Key("a"));
    Pause(200);
    ASSERT_TRUE(m_input.Key("Return"));
    // The icon's yellow strokes lie between dark ones: the box of all of them.
    QRect icon;
    QImage shot;
    ASSERT_TRUE(WaitUntil(
        [&] {
            shot = SteadyShot(m_frame, 5);
            icon = QRect();
            if (!shot.isNull())
                for (const QRect& stroke : Blobs(shot, shot.rect(), IsRulerIcon, 1))
                    icon = icon.united(stroke);
            return icon.width() >= 8 && icon.width() < 40 && icon.height() < 40;
        },
        20))
        << "no ruler on a bar",
        KeepShot(shot, "road-bar");
    ASSERT_TRUE(m_input.Click(frame.topLeft() + icon.center()));
    Pause(400);

    shot = SteadyShot(m_frame);
    ASSERT_FALSE(shot.isNull());
    const QRect disk = DiskBox(shot, QRect(160, 0, shot.width() / 2 - 160, shot.height()));
    ASSERT_FALSE(disk.isEmpty());
    const QImage slice = RenderSlice(BuildRoot() / "sample_study" / "s1_12.dcm");
    const double zoom = double(disk.width()) / DiskBox(slice, slice.rect()).width();
    const int length = int(std::lround(40.0 / kSampleSpacing * zoom));
    const QPoint from = disk.topLeft() + QPoint(disk.width() * 3 / 10, disk.height() * 62 / 100);
    const QPoint to = from + QPoint(length, 0);
    ASSERT_TRUE(m_input.Drag(frame.topLeft() + from, frame.topLeft() + to));
    shot = SteadyShot(m_frame);
    KeepShot(shot, "road-ruler");
    const QPoint label = (from + to) / 2 + QPoint(0, int(10 * zoom));
    double match = 0;
    const double read
        = ReadRulerLabel(shot, QRect(label - QPoint(70, 22), QSize(140, 44)), 38.0, 42.0, &match);
    EXPECT_GT(match, 0.5) << "no readable label below the ruler";
    EXPECT_NEAR(read, 40.0, kSampleSpacing + 0.05);
}

// F8 shows the report card, read-only until locked: the editor grey, the states greyed out.
void CWholeRoadThroughServerTest::OpenTheReportCard()
{
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("F8"));
    m_cardWindow = NewWindow({ m_frame }, m_frameRect, 20);
    ASSERT_NE(m_cardWindow, 0u) << "the report card did not show";
    m_card = m_screen.Geometry(m_cardWindow);
    QImage cardShot;
    WaitUntil(
        [&] {
            cardShot = m_screen.Grab(m_card);
            m_places = FindReportCardPlaces(cardShot);
            return m_places.found;
        },
        20);
    KeepShot(cardShot, "road-card");
    ASSERT_TRUE(m_places.found) << "no buttons and states on the card";
    EXPECT_LT(MeanGrey(cardShot, m_places.Observation()), 250);
    EXPECT_EQ(CountWhere(cardShot, m_places.RadioLabel(4), Dark), 0);
}

// "Request lock": the card becomes editable at once.
void CWholeRoadThroughServerTest::LockTheReport()
{
    const QRect observation = m_places.Observation();
    const QRect preliminary = m_places.RadioLabel(4);
    QImage cardShot;
    ASSERT_TRUE(m_input.Click(m_card.topLeft() + m_places.Button(2)));
    ASSERT_TRUE(WaitUntil(
        [&] {
            cardShot = m_screen.Grab(m_card);
            return MeanGrey(cardShot, observation) > 253
                && CountWhere(cardShot, preliminary, Dark) > 10;
        },
        20))
        << "the granted lock did not make the card editable";
    KeepShot(cardShot, "road-locked");
}

// A sentence into the observation, and "Preliminary", which the main window's report bar shows
// too.
void CWholeRoadThroughServerTest::TypeAndChoosePreliminary()
{
    const QRect observation = m_places.Observation();
    const QRect preliminary = m_places.RadioLabel(4);
    QImage cardShot;
    ASSERT_TRUE(m_input.Click(m_card.topLeft() + observation.center()));
    Pause(300);
    const std::string sentence = "Four inserts in water.";
    ASSERT_TRUE(m_input.Type(sentence));
    m_firstLine = QRect(observation.topLeft(), QSize(observation.width(), m_places.height + 8));
    ASSERT_TRUE(WaitUntil(
        [&] {
            cardShot = m_screen.Grab(m_card);
            const std::vector<QRect> ink = Blobs(cardShot, m_firstLine, Dark, 1);
            QRect all;
            for (const QRect& r : ink)
                all = all.united(r);
            // A word or so per 40 pixels: the whole sentence on its line.
            return ink.size() >= 15 && all.width() > 100;
        },
        10))
        << "the typed text does not show";
    m_markBefore = CountWhere(cardShot, m_places.RadioMark(4), Dark);
    // The sample's report was "Viewed".
    const int viewedMark = CountWhere(cardShot, m_places.RadioMark(1), Dark);
    EXPECT_GT(viewedMark, m_markBefore + 4);
    ASSERT_TRUE(m_input.Click(m_card.topLeft() + preliminary.center()));
    ASSERT_TRUE(WaitUntil(
        [&] {
            cardShot = m_screen.Grab(m_card);
            return CountWhere(cardShot, m_places.RadioMark(4), Dark) > m_markBefore + 4
                && CountWhere(cardShot, m_places.RadioMark(1), Dark) <= m_markBefore;
        },
        10))
        << "\"Preliminary\" is not shown chosen";
    KeepShot(cardShot, "road-typed");
    std::string barState;
    QImage shot;
    WaitUntil(
        [&] {
            shot = m_screen.Grab(m_frameRect);
            barState = ReportBarState(shot);
            return barState == "Preliminary";
        },
        10);
    KeepShot(shot, "road-bar-state");
    EXPECT_EQ(barState, "Preliminary") << "the report bar does not follow the card";
}

// A thumbnail of the study strip dragged onto the card, below its editors, becomes a figure of
// the report: the card shows the slice. Pressing the thumbnail activates the main window; the
// card stays in front of it, where the hand drops the image.
void CWholeRoadThroughServerTest::DragAThumbnailOntoTheReportCard()
{
    const QImage frameShot = m_screen.Grab(m_frameRect);
    const std::vector<QRect> thumbnails = Thumbnails(frameShot);
    ASSERT_FALSE(thumbnails.empty()) << "no thumbnail";
    const QPoint thumbnail = m_frameRect.topLeft() + thumbnails.front().center();
    // Dropped on the card's own ground below the state box; the figure comes below the editors.
    const QRect lower(0, m_places.stateTop, m_card.width(), m_card.height() - m_places.stateTop);
    const auto disks = [](const QImage& shot, const QRect& area) {
        return CountWhere(shot, area, [](QRgb p) {
            return InDisk(qGray(p)) && std::abs(qRed(p) - qBlue(p)) < 12 && qGray(p) != 0xC0
                && qGray(p) != 0xDF;
        });
    };
    m_figureDisks = disks(m_screen.Grab(m_card), lower);
    const QPoint drop = m_card.topLeft()
        + QPoint(m_places.Button(0).x(), m_places.stateTop + 8 * m_places.height);
    ASSERT_TRUE(m_input.MoveTo(thumbnail));
    Pause(300);
    ASSERT_TRUE(m_input.Drag(thumbnail, drop, 1, 16));
    QImage cardShot;
    const bool shown = WaitUntil(
        [&] {
            cardShot = m_screen.Grab(m_card);
            return disks(cardShot, lower) > m_figureDisks + 400;
        },
        20);
    KeepShot(cardShot, "road-figure");
    KeepShot(m_screen.Grab(m_frameRect), "road-figure-frame");
    ASSERT_TRUE(shown) << "the card shows no figure where the thumbnail was dropped";
    // The card is still the window in front where the image went, and no window of the drag
    // is left there, in front of the card or behind it.
    EXPECT_EQ(m_screen.TopClientAt(drop), m_screen.ClientOf(m_cardWindow));
    EXPECT_EQ(StrayWindowsAt(drop, { m_frame, m_cardWindow }), 0);
}

// "Send report": the server takes the sentence, the state and the figure.
void CWholeRoadThroughServerTest::SendTheReport()
{
    // "Send report" is enabled by the card's next idle update: on a busy machine a click can
    // come before it and is lost, as a hand's would be; the hand clicks again.
    std::string body;
    for (int attempt = 0; attempt < 6 && body.empty(); ++attempt) {
        ASSERT_TRUE(m_input.Click(m_card.topLeft() + m_places.Button(1)));
        WaitUntil(
            [&] {
                body = m_server.Get("/main/reportbody?n=0");
                return !body.empty();
            },
            5);
    }
    EXPECT_NE(body.find("int0_text=Four+inserts+in+water."), std::string::npos) << body;
    EXPECT_NE(body.find("status=80"), std::string::npos) << body;
    EXPECT_NE(body.find("int0_statid=TRANSCRIBED"), std::string::npos) << body;
    const std::size_t figure = body.find("int0_figure=");
    ASSERT_NE(figure, std::string::npos) << body;
    const std::size_t end = body.find('&', figure);
    EXPECT_GT((end == std::string::npos ? body.size() : end) - figure, 20u)
        << "the figure is not sent: " << body;
}

// "Reload report" keeps what was sent on the card.
void CWholeRoadThroughServerTest::ReloadKeepsWhatWasSent()
{
    Pause(1000);
    ASSERT_TRUE(m_input.Click(m_card.topLeft() + m_places.Button(2)));
    Pause(1500);
    const QImage cardShot = m_screen.Grab(m_card);
    EXPECT_GT(CountWhere(cardShot, m_firstLine, Dark), 50) << "the sent text is gone";
    EXPECT_GT(CountWhere(cardShot, m_places.RadioMark(4), Dark), m_markBefore + 4);
    // Words typed after the send survive a reload and are sent in their turn.
    EXPECT_EQ(
        ReloadWithUnsentEdit(m_input, m_screen,
            { m_frameRect, m_card, m_places.Button(1), m_places.Button(2), m_places.Observation(),
                [&](const std::string& target) { return m_server.Get(target); } }),
        "");
}

// F8 on the card hides it again.
void CWholeRoadThroughServerTest::PutTheReportCardAside()
{
    ASSERT_TRUE(m_screen.Focus(m_cardWindow));
    ASSERT_TRUE(m_input.Key("F8"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::uint32_t> over = m_screen.WindowsAt(m_frameRect.center());
            return std::find(over.begin(), over.end(), m_cardWindow) == over.end();
        },
        10))
        << "the report card stays";
}

// Ctrl+P shows the print card with the view picked by its handle (the measured one, whose
// slice leads the printout); a thumbnail dragged onto it and its Print button print into a PDF
// file, with the ruler drawn on the slice.
void CWholeRoadThroughServerTest::PrintAThumbnailIntoAPdf()
{
    const QRect frame = m_frameRect;
    // The handle of series 1's view: the square green mark nearest above and left of its disk.
    const QImage before = m_screen.Grab(frame);
    const QRect disk = DiskBox(before, QRect(160, 0, before.width() / 2 - 160, before.height()));
    ASSERT_FALSE(disk.isEmpty());
    QRect mark;
    for (const QRect& blob : Blobs(
             before, QRect(0, 0, disk.center().x(), disk.top()),
             [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 80 && qBlue(p) < 80; }, 12))
        if (std::abs(blob.width() - blob.height()) <= 2 && blob.right() < disk.left()
            && (mark.isNull() || blob.top() > mark.top()))
            mark = blob;
    ASSERT_FALSE(mark.isNull()) << "no handle of the measured view";
    ASSERT_TRUE(m_input.Click(frame.topLeft() + mark.center()));
    Pause(300);
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("ctrl+p"));
    const std::uint32_t printWindow = NewWindow({ m_frame, m_cardWindow }, frame, 20);
    ASSERT_NE(printWindow, 0u) << "the print card did not show";
    Pause(500);
    const QRect printCard = m_screen.Geometry(printWindow);
    QImage shot = m_screen.Grab(frame);
    std::vector<QRect> thumbnails = Thumbnails(shot);
    ASSERT_FALSE(thumbnails.empty()) << "no thumbnail";
    const QRect page(printCard.left(), printCard.center().y(), printCard.width(),
        printCard.bottom() - printCard.center().y());
    ASSERT_TRUE(m_input.MoveTo(frame.topLeft() + thumbnails.front().center()));
    Pause(300);
    ASSERT_TRUE(m_input.Drag(frame.topLeft() + thumbnails.front().center(), page.center(), 1, 16));
    Pause(1000);
    EXPECT_EQ(StrayWindowsAt(page.center(), { m_frame, m_cardWindow, printWindow }), 0);
    QImage printShot = m_screen.Grab(printCard);
    KeepShot(printShot, "road-print-card");
    // Its Print button is the card's default, framed in the highlight colour.
    const std::vector<QRect> defaults = Blobs(
        printShot, QRect(0, 0, printShot.width(), 120),
        [](QRgb p) {
            return qBlue(p) > 140 && qRed(p) < 80 && qGreen(p) > 90 && qBlue(p) > qGreen(p);
        },
        30);
    ASSERT_FALSE(defaults.empty()) << "no Print button";
    ASSERT_TRUE(m_input.Click(printCard.topLeft() + defaults.front().center()));
    // The print dialog names the PDF file in the home folder; its Print is the default.
    const std::uint32_t dialog = NewWindow({ m_frame, m_cardWindow, printWindow }, frame, 20);
    ASSERT_NE(dialog, 0u) << "no print dialog";
    // The dialog takes the keys as it shows, under a window manager too; a hand that sees it
    // has not clicks on it (on its margin, beside its controls) before pressing Return.
    const auto dialogHasKeys = [&] { return m_screen.HasFocus(dialog); };
    if (!WaitUntil(dialogHasKeys, 20)) {
        const QRect inside = m_screen.Geometry(m_screen.ClientOf(dialog));
        ASSERT_TRUE(m_input.Click(QPoint(inside.left() + 3, inside.center().y())));
    }
    ASSERT_TRUE(WaitUntil(dialogHasKeys, 10)) << "the print dialog does not take the keys";
    ASSERT_TRUE(m_input.Key("Return"));
    const fs::path pdf = m_folder / "user" / "print.pdf";
    // Twelve pages: a build with the thread sanitizer writes them for minutes.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            return fs::file_size(pdf, error) > 1000 && printtest::PdfPageCount(pdf.string()) >= 1;
        },
        180))
        << "no PDF";
    const QImage first = printtest::PdfPageImage(pdf.string(), 1, 50);
    ASSERT_FALSE(first.isNull());
    KeepShot(first, "road-pdf");
    const QRect printed = DiskBox(first, first.rect());
    ASSERT_FALSE(printed.isEmpty()) << "no slice on the first page";
    // The ruler: a coloured line across the disk's lower half.
    const QRect band(printed.left(), printed.top() + printed.height() / 2, printed.width(),
        printed.height() / 3);
    const std::vector<QRect> lines = Blobs(first, band, Coloured, 5);
    bool line = false;
    for (const QRect& r : lines)
        line = line || (r.width() > printed.width() / 8 && r.height() < r.width() / 2);
    EXPECT_TRUE(line) << "no ruler line on the printed slice";
}

// "Keep on top", the first item of the card's first menu ("Report panel").
void CWholeRoadThroughServerTest::KeepTheReportCardOnTop()
{
    ASSERT_TRUE(OpenCardMenu(true)) << "no \"Report panel\" menu";
    ASSERT_TRUE(m_input.Key("k"));
    ASSERT_TRUE(WaitUntil([&] { return m_screen.Popups().empty(); }, 10));
    // The card comes back where it was once its window has been made again (under a window
    // manager in a new frame).
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::uint32_t> over = m_screen.WindowsAt(m_card.center());
            if (over.empty() || m_screen.ClientOf(over.front()) == m_screen.ClientOf(m_frame)
                || m_screen.Geometry(over.front()).width() < 200)
                return false;
            // The same window twice, a while apart: the card's new window, not one on its way.
            const bool steady = over.front() == m_cardWindow;
            m_cardWindow = over.front();
            Pause(500);
            return steady;
        },
        10))
        << "the card is not in front after Keep on top";
    m_card = m_screen.Geometry(m_cardWindow);
    QImage cardShot;
    ASSERT_TRUE(WaitUntil(
        [&] {
            cardShot = m_screen.Grab(m_card);
            m_places = FindReportCardPlaces(cardShot);
            return m_places.found;
        },
        10));
    KeepShot(m_screen.Grab(m_card), "road-on-top");
}

// "Final" asks whether the report is approved. The box shows in front of the card kept on top
// and takes the keys; Escape cancels it, and the card is kept on top as before: a click in the
// main window leaves it in front.
void CWholeRoadThroughServerTest::AnswerTheFinalQuestionInFrontOfTheCard()
{
    const QPoint final = m_card.topLeft() + m_places.RadioMark(5).center();
    std::fprintf(stderr, "card %d,%d %dx%d, Final at %d,%d\n", m_card.x(), m_card.y(),
        m_card.width(), m_card.height(), final.x(), final.y());
    ASSERT_TRUE(m_input.Click(final));
    // The box: a new window smaller than the card, over it.
    std::uint32_t box = 0;
    WaitUntil(
        [&] {
            for (std::uint32_t window : m_screen.WindowsAt(m_card.center())) {
                const QRect area = m_screen.Geometry(window);
                if (area.width() > 150 && area.width() < m_card.width() / 2
                    && m_screen.ClientOf(window) != m_screen.ClientOf(m_cardWindow))
                    box = window;
            }
            return box != 0;
        },
        20);
    KeepShot(m_screen.Grab(m_frameRect), "road-box");
    ASSERT_NE(box, 0u) << "no box";
    const QRect boxRect = m_screen.Geometry(box);
    KeepShot(m_screen.Grab(m_frameRect), "road-box");
    EXPECT_EQ(m_screen.TopClientAt(boxRect.center()), m_screen.ClientOf(box))
        << "the box is not in front";
    EXPECT_TRUE(WaitUntil([&] { return m_screen.HasFocus(box); }, 10))
        << "the box does not take the keys";
    ASSERT_TRUE(m_input.Key("Escape"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::uint32_t> over = m_screen.WindowsAt(boxRect.center());
            return std::find(over.begin(), over.end(), box) == over.end();
        },
        10))
        << "the box stays";
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::uint32_t> over = m_screen.WindowsAt(m_card.center());
            if (over.empty() || m_screen.ClientOf(over.front()) == m_screen.ClientOf(m_frame))
                return false;
            m_cardWindow = over.front();
            return true;
        },
        10))
        << "the card is not in front after the box";
    ASSERT_TRUE(m_input.Click(QPoint(m_frameRect.left() + 80, m_frameRect.bottom() - 120)));
    ASSERT_TRUE(WaitUntil([&] { return m_screen.HasFocus(m_frame); }, 10));
    Pause(1000);
    EXPECT_EQ(m_screen.TopClientAt(m_card.center()), m_screen.ClientOf(m_cardWindow))
        << "the card is no longer kept on top";
    KeepShot(m_screen.Grab(m_frameRect), "road-after-box");
}

// Ctrl+D on a folder with a DICOMDIR lists its studies in the CD contents card.
void CWholeRoadThroughServerTest::OpenADicomDirFolder()
{
    ASSERT_NO_FATAL_FAILURE(OpenDicomDirFolder(m_screen, m_input, m_frame, m_folder / "medium"));
}

// Ctrl+Q ends the program cleanly.
void CWholeRoadThroughServerTest::QuitWithCtrlQ()
{
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("ctrl+q"));
    EXPECT_EQ(ExitStatusOf(m_program, 60), 0);
}

} // namespace

TEST_F(CWholeRoadThroughServerTest, AReaderMeasuresReportsSendsAndPrintsTheSample)
{
    ASSERT_NO_FATAL_FAILURE(FindTheServer());
    ASSERT_NO_FATAL_FAILURE(MeasureWithTheRuler());
    ASSERT_NO_FATAL_FAILURE(OpenTheReportCard());
    ASSERT_NO_FATAL_FAILURE(LockTheReport());
    ASSERT_NO_FATAL_FAILURE(TypeAndChoosePreliminary());
    ASSERT_NO_FATAL_FAILURE(DragAThumbnailOntoTheReportCard());
    ASSERT_NO_FATAL_FAILURE(SendTheReport());
    ASSERT_NO_FATAL_FAILURE(ReloadKeepsWhatWasSent());
    ASSERT_NO_FATAL_FAILURE(PutTheReportCardAside());
    ASSERT_NO_FATAL_FAILURE(PrintAThumbnailIntoAPdf());
    ASSERT_NO_FATAL_FAILURE(OpenADicomDirFolder());
    ASSERT_NO_FATAL_FAILURE(QuitWithCtrlQ());
}

// The report card kept on top, as a reader keeps it beside the images: a box the program asks
// while it shows opens in front of it.
TEST_F(CWholeRoadThroughServerTest, ABoxOpensInFrontOfTheReportCardKeptOnTop)
{
    ASSERT_NO_FATAL_FAILURE(FindTheServer());
    ASSERT_NO_FATAL_FAILURE(OpenTheReportCard());
    ASSERT_NO_FATAL_FAILURE(KeepTheReportCardOnTop());
    ASSERT_NO_FATAL_FAILURE(LockTheReport());
    ASSERT_NO_FATAL_FAILURE(AnswerTheFinalQuestionInFrontOfTheCard());
}
