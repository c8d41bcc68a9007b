// Fixtures of a private cache and a scripted server; in the signed-on one the user "doctor" holds
// the session "sid" and request results reach the application through the standby window.
#pragma once

#include "CacheTestSupport.h"
#include "app/QBApp.h"
#include "app/QBWnd.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "server/ServerClient.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace cachetest
{

// A private cache and a scripted server on loopback, reached without a proxy.
class ScriptedServerTest : public CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        CPrivateMessages::SetGuiThread();
        g_app.ServerClient().proxySetting = 0;
        Start();
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        Stop(); // jobs still queued end without running
        CPrivateMessages::Pump();
        server.Stop();
        g_app.ServerClient().ClearSession(false);
        g_app.ServerClient().ClearSession(true);
        CacheFolderTest::TearDown();
    }

    // Makes the scripted server the study session's (or the second session's) server.
    void SetSession(bool second, const char* user, const char* sessionId)
    {
        CServerSessionInfo info;
        info.scheme = "http";
        info.host = server.Host();
        info.port = server.Port();
        info.user = user;
        info.sessionId = sessionId;
        g_app.ServerClient().SetSession(second, info, nullptr);
    }

    ScriptedHttpServer server;
    CScriptedDialogs dialogs;
};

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
