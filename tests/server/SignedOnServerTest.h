// A private cache and a scripted server that the user "doctor" is signed on to with the session
// "sid"; request results reach the application through the standby window.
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

class SignedOnServerTest : public CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        CPrivateMessages::SetGuiThread();
        g_app.ServerClient().proxySetting = 0;
        Start();
        ASSERT_TRUE(server.Start());
        CServerSessionInfo info;
        info.scheme = "http";
        info.host = server.Host();
        info.port = server.Port();
        info.user = "doctor";
        info.sessionId = "sid";
        g_app.ServerClient().SetSession(false, info, nullptr);
        ++g_app.ServerClient().Session(false).useCount; // the open session's own hold
        g_app.SetUserName("doctor");
        g_app.SetSessionId("sid");
        standby = std::make_unique<CQBWnd>();
        g_app.m_pStandbyWnd = standby.get();
        g_app.m_requestResults.clear();
    }
    void TearDown() override
    {
        Stop(); // jobs still queued end without running
        CPrivateMessages::Pump();
        g_app.m_pStandbyWnd = nullptr;
        standby.reset();
        server.Stop();
        g_app.ServerClient().ClearSession(false);
        g_app.ServerClient().Session(false).useCount = 0;
        g_app.SetUserName("");
        g_app.SetSessionId("");
        CacheFolderTest::TearDown();
    }

    ScriptedHttpServer server;
    CScriptedDialogs dialogs;
    std::unique_ptr<CQBWnd> standby;
};

} // namespace cachetest
