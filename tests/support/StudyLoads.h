// Waiting for the loads of an opened study, and what they filed.
#pragma once

#include "base/LockHolder.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"

#include <QApplication>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

// True while a load is started, or reads or files its data.
bool StudyLoadsRunning();

// The loads start on the start scheduler's worker and read their data on the processing
// workers; their notices are served here meanwhile.
inline void WaitForStudyLoads(std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (StudyLoadsRunning() && std::chrono::steady_clock::now() < end) {
        CPrivateMessages::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    CPrivateMessages::Pump();
}

// Serves private messages and Qt events until done answers true or the seconds run out.
inline bool PumpUntil(const std::function<bool()>& done, int seconds = 20)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        CPrivateMessages::Pump();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// "series:instance" of every filed image, group by group in brackets; each study's key and a
// colon before its groups when asked.
std::string StudyLayout(const CDicomDoc& document, bool studyKeys);

// How many images the open document has filed.
int FiledImageCount();
