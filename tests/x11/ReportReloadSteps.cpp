#include "ReportReloadSteps.h"

#include "SampleProgram.h"

#include <QApplication>
#include <QThread>

#include <algorithm>

namespace x11test
{

namespace
{

// The card's colours as the settings give them at first: the report's background, and the
// panel around it in its contrast colour.
constexpr QRgb kReportBack = 0xFFC0C0C0;
constexpr QRgb kPanelBack = 0xFFDFDFDF;

bool Dark(QRgb pixel)
{
    return qGray(pixel) < 90;
}

// How well the status bar at the frame's foot shows the text.
double StatusShows(const QImage& frame, const char* text)
{
    const QRect foot(0, frame.height() - 30, std::min(frame.width(), 500), 30);
    return TextMatch(frame, foot, QString::fromLatin1(text), QApplication::font(),
        [](QRgb pixel) { return qGray(pixel) < 110; });
}

// The ink of the observation's text.
int Ink(CX11Screen& screen, const CUnsentEditRoad& road)
{
    return CountWhere(screen.Grab(road.card), road.observation, Dark);
}

// "Send report" as it is drawn: its caption dark while it is enabled, grey while not.
bool SendDrawnEnabled(CX11Screen& screen, const CUnsentEditRoad& road)
{
    const QRect button(road.send - QPoint(45, 8), QSize(90, 16));
    return CountWhere(screen.Grab(road.card), button, Dark) > 25;
}

} // namespace

QPoint CReportCardPlaces::Button(int row) const
{
    return ButtonRect(row).center();
}

QRect CReportCardPlaces::ButtonRect(int row) const
{
    const int top = row == 0 ? 10 : row * height + 20;
    return QRect(panel + QPoint(10, top), QSize(width, height));
}

QRect CReportCardPlaces::Observation() const
{
    return QRect(panel.x() + width + 25, stateTop + 4, 500, 5 * height);
}

QRect CReportCardPlaces::RadioLabel(int index) const
{
    return QRect(panel.x() + 45, stateTop + 10 + index * height, width - 45, height);
}

QRect CReportCardPlaces::RadioMark(int index) const
{
    return QRect(panel.x() + 20, stateTop + 10 + index * height + height / 2 - 7, 18, 14);
}

CReportCardPlaces FindReportCardPlaces(const QImage& card)
{
    CReportCardPlaces places;
    auto at = [&](int x, int y) { return card.rect().contains(x, y) ? card.pixel(x, y) : 0u; };
    // The button column's backing begins 6 pixels into the panel, on the panel's own colour.
    for (int y = 1; y < card.height() / 2 && !places.found; ++y)
        for (int x = 1; x < 120 && !places.found; ++x) {
            if (at(x, y) != kReportBack || at(x - 1, y) != kPanelBack || at(x, y - 1) != kPanelBack)
                continue;
            bool column = true;
            for (int dy = 0; dy < 30 && column; ++dy)
                column = at(x, y + dy) == kReportBack && at(x + 3, y + dy) == kReportBack;
            if (!column)
                continue;
            places.panel = QPoint(x - 6, y - 6);
            int right = x;
            while (at(right, y + 1) == kReportBack)
                ++right;
            places.width = right - x - 8;
            int bottom = y + 6;
            while (bottom < card.height() && at(x + 14, bottom) != kReportBack)
                ++bottom;
            places.height = bottom - (y + 4);
            places.found = places.width > 50 && places.height >= 20;
        }
    if (!places.found)
        return places;
    places.found = false;
    for (int y = places.panel.y() + 4 * places.height + 40; y < card.height(); ++y)
        if (at(places.panel.x() + 14, y) == 0xFF000000) {
            places.stateTop = y;
            places.found = true;
            break;
        }
    return places;
}

int ReportUploads(const CUnsentEditRoad& road)
{
    int n = 0;
    while (!road.get("/main/reportbody?n=" + std::to_string(n)).empty())
        ++n;
    return n;
}

std::string TypeAndReload(CXTestInput& input, CX11Screen& screen, const CUnsentEditRoad& road,
    const std::string& sentence)
{
    // At the end of what the observation holds.
    const int before = Ink(screen, road);
    if (!input.Click(road.card.topLeft() + road.observation.center()) || !input.Key("ctrl+End")
        || !input.Type(" " + sentence))
        return "no input";
    int typed = 0;
    if (!WaitUntil(
            [&] {
                typed = Ink(screen, road);
                return typed > before + 60;
            },
            10))
        return "the typed words do not show";
    // The lock asked again: its answer shows in the status bar.
    auto lockRequests = [&] {
        const std::string received = road.get("/main/received");
        int count = 0;
        for (std::size_t at = received.find("lockstudy"); at != std::string::npos;
             at = received.find("lockstudy", at + 1))
            ++count;
        return count;
    };
    const int asked = lockRequests();
    const bool toldBefore = StatusShows(screen.Grab(road.frame), "Report locked") > 0.5;
    // The card takes the click once its idle update enabled the button; a hand clicks again.
    for (int attempt = 0; attempt < 5 && lockRequests() == asked; ++attempt) {
        if (!input.Click(road.card.topLeft() + road.reload))
            return "no input";
        WaitUntil([&] { return lockRequests() > asked; }, 3);
    }
    if (lockRequests() == asked)
        return "\"Reload report\" asked the server nothing";
    if (!toldBefore
        && !WaitUntil(
            [&] { return StatusShows(screen.Grab(road.frame), "Report locked") > 0.5; }, 20))
        return "no lock answer in the status bar";
    // What the answer leaves must stay: looked at for a while after it.
    for (int look = 0; look < 10; ++look) {
        if (Ink(screen, road) < typed - 20)
            return "the typed words went from the card";
        if (!SendDrawnEnabled(screen, road))
            return "\"Send report\" is not enabled with words to send";
        QThread::msleep(150);
    }
    KeepShot(screen.Grab(road.card), "reload-unsent");
    return {};
}

std::string ReloadWithUnsentEdit(CXTestInput& input, CX11Screen& screen, const CUnsentEditRoad& road)
{
    const std::string sentence = "Calcified rim.";
    const std::string failure = TypeAndReload(input, screen, road, sentence);
    if (!failure.empty())
        return failure;
    const int sent = ReportUploads(road);
    std::string body;
    for (int attempt = 0; attempt < 5 && body.empty(); ++attempt) {
        if (!input.Click(road.card.topLeft() + road.send))
            return "no input";
        WaitUntil(
            [&] {
                body = road.get("/main/reportbody?n=" + std::to_string(sent));
                return !body.empty();
            },
            5);
    }
    if (body.empty())
        return "\"Send report\" sent nothing";
    if (body.find("Calcified+rim.") == std::string::npos)
        return "the server did not take the typed words: " + body;
    return {};
}

} // namespace x11test
