// The signed-on scripted server: the user "doctor" holds the session "sid" and request results
// reach the application through the standby window.
#pragma once

#include "app/AppLife.h"
#include "app/AppSessions.h"
#include "app/QBWnd.h"
#include "platform/PrivateMessages.h"
#include "server/ServerClient.h"
#include "tests/server/CacheTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace cachetest
{

class SignedOnServerTest : public ScriptedServerTest
{
protected:
    void SetUp() override
    {
        ScriptedServerTest::SetUp();
        if (HasFatalFailure())
            return;
        SetSession(false, "doctor", "sid");
        ++AppSessions().ServerClient().Session(false).useCount; // the open session's own hold
        AppSessions().SetUserName("doctor");
        AppSessions().SetSessionId("sid");
        standby = std::make_unique<CQBWnd>();
        AppLife().m_pStandbyWnd.reset(standby.get());
        AppLife().m_requestResults.clear();
    }
    void TearDown() override
    {
        Stop();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        standby.reset();
        AppSessions().ServerClient().Session(false).useCount = 0;
        AppSessions().SetUserName("");
        AppSessions().SetSessionId("");
        ScriptedServerTest::TearDown();
    }

    std::unique_ptr<CQBWnd> standby;
};

} // namespace cachetest
