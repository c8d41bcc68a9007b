// Sign-off: a job that posts "rg_off=true" to "/main/signoff.jsp" on session A's server.
#pragma once

#include "platform/WinTypes.h"
#include "server/ScheduledJob.h"

class CSignOffRequest : public CScheduledJob
{
public:
    CSignOffRequest();
    ~CSignOffRequest() override;

    DWORD Run() override;
    BOOL IsSignedOff() const { return m_signedOff; }

private:
    BOOL m_signedOff = FALSE;
};
