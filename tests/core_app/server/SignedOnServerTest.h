// The signed-on scripted server: the user "doctor" holds the session "sid" and request results
// reach the application through the standby window.
#pragma once

#include "tests/server/CacheTestSupport.h"
#include "app/QBApp.h"
#include "app/QBWnd.h"
#include "platform/PrivateMessages.h"
#include "server/ServerClient.h"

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
        ++g_app.ServerClient().Session(false).useCount; // the open session's own hold
        g_app.SetUserName("doctor");
        g_app.SetSessionId("sid");
        standby = std::make_unique<CQBWnd>();
        g_app.m_pStandbyWnd.reset(standby.get());
        g_app.m_requestResults.clear();
    }
    void TearDown() override
    {
        Stop();
        CPrivateMessages::Pump();
        g_app.m_pStandbyWnd.release();
        standby.reset();
        g_app.ServerClient().Session(false).useCount = 0;
        g_app.SetUserName("");
        g_app.SetSessionId("");
        ScriptedServerTest::TearDown();
    }

    std::unique_ptr<CQBWnd> standby;
};

} // namespace cachetest
