// A report answer of the server on its way to the application: the report it is for (a counted
// reference, so the study may close while the answer waits), the answer text, and the lock word,
// owner and id the server sent with it.
#pragma once

#include "report/Report.h"

#include <string>

struct CReportAnswer {
    CReportAnswer(CReport* report, std::string text, std::string lockWord, std::string owner,
        std::string lockId)
        : m_report(report)
        , m_text(std::move(text))
        , m_lockWord(std::move(lockWord))
        , m_owner(std::move(owner))
        , m_lockId(std::move(lockId))
    {
        if (m_report)
            m_report->AddRef();
    }
    ~CReportAnswer()
    {
        if (m_report)
            m_report->Release();
    }
    CReportAnswer(const CReportAnswer&) = delete;
    CReportAnswer& operator=(const CReportAnswer&) = delete;

    CReport* m_report;
    std::string m_text;
    std::string m_lockWord; // "locked", "norights", ... ; "failed " takes the owner after it
    std::string m_owner;
    std::string m_lockId;
    DWORD m_lockValue = 0;
};
