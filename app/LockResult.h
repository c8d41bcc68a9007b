// The answer to a study lock as the report code hands it to the application: which open
// document asked, the study's report (whose lock word, owner and age the lock job stored) and
// whether to look for a locally saved report; for a lock the user asked for, also what the
// server said.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CReport;

struct CLockResult {
    CLockResult(int documentNumber, CReport* report, BOOL checkLocalReport)
        : m_documentNumber(documentNumber)
        , m_report(report)
        , m_checkLocalReport(checkLocalReport)
    {
    }
    int m_documentNumber; // the study generation when the lock was asked for
    CReport* m_report;
    BOOL m_checkLocalReport;
    // Set for the answer to a lock request: its word, empty when the server gave none.
    BOOL m_asked = FALSE;
    std::string m_lockWord;
};
