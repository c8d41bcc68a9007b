// Steps on the sample's report card through the X server: where its controls are in a grab of
// its window, and a reload with words typed and not yet sent.
#pragma once

#include "X11Screen.h"
#include "XTestInput.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <functional>
#include <string>

namespace x11test
{

// The report card's controls, found in a grab of its window: the button column, the button
// size and the state box.
struct CReportCardPlaces {
    QPoint panel; // the panel's top left in the grab
    int width = 0; // of a button
    int height = 0;
    int stateTop = 0; // the state box's frame line
    bool found = false;

    QPoint Button(int row) const; // 0 "Compact", 1 "Send report", 2 "Reload report"
    QRect ButtonRect(int row) const;
    QRect Observation() const; // the inside of the observation editor
    // The state radios, 0 "Unviewed" .. 5 "Final": the label and the indicator.
    QRect RadioLabel(int index) const;
    QRect RadioMark(int index) const;
};
CReportCardPlaces FindReportCardPlaces(const QImage& card);

// The card as a reload step needs it, on the screen.
struct CUnsentEditRoad {
    QRect frame; // the main window (its status bar tells when the lock answer came)
    QRect card; // the report card's window
    QPoint send; // "Send report", in the card
    QPoint reload; // "Reload report", in the card
    QRect observation; // the observation editor's inside, in the card
    std::function<std::string(const std::string&)> get; // a GET on the sample's server
};

// A report locked and shown on its card, whatever was sent of it: types a sentence at the end
// of the observation and presses "Reload report", then waits for the server's lock answer. The
// words must still show and "Send report" must still be drawn enabled. Empty when all held,
// else what did not.
std::string TypeAndReload(CXTestInput& input, CX11Screen& screen, const CUnsentEditRoad& road,
    const std::string& sentence);

// TypeAndReload, then "Send report": the server must take the typed words.
std::string ReloadWithUnsentEdit(CXTestInput& input, CX11Screen& screen, const CUnsentEditRoad& road);

// How many report uploads the server has taken.
int ReportUploads(const CUnsentEditRoad& road);

} // namespace x11test
