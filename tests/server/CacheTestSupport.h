// A private cache folder per test and helpers that write and read objects through it; a scripted
// server beside it. They work with the application's hosts and with the core's stubs alike.
#pragma once

#include "CachedObjects.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "server/CacheBlock.h"
#include "server/CacheManager.h"
#include "server/MemoryManager.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestHosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace cachetest
{

namespace fs = std::filesystem;

// Opens the study session (or the second one) with the id at the server the test talks to:
// a session id only ever goes back to the server whose session it is.
inline void OpenSessionAt(const std::string& host, WORD port, const std::string& sessionId,
    bool second = false, const std::string& scheme = "http")
{
    CServerSessionInfo info;
    info.scheme = scheme;
    info.host = host;
    info.port = port;
    info.sessionId = sessionId;
    SessionHost().ServerClient().SetSession(second, info, nullptr);
    if (!second)
        SessionHost().SetSessionId(sessionId.c_str());
}

class CacheFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static std::atomic<int> counter { 0 };
        const char* home = std::getenv("QUORBEX_HOME");
        fs::path base = home ? fs::path(home) : fs::temp_directory_path();
        m_folder = (base / ("cache-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                       .string();
        fs::create_directories(m_folder);
        m_folder += "/";
    }
    void TearDown() override
    {
        Stop();
        LendMemoryManager(nullptr);
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    CCacheManager* Start(std::uint64_t limit = 1ULL << 30)
    {
        Stop();
        m_manager = std::make_unique<CCacheManager>(m_folder, DWORD(limit >> 32), DWORD(limit));
        LendCacheManager(m_manager.get());
        return m_manager.get();
    }
    // As the application does: the manager first waits for its downloads, which may still
    // reach it through the hosts while they end, and is forgotten afterwards.
    void Stop()
    {
        m_manager.reset();
        LendCacheManager(nullptr);
    }

    std::string Write(const std::string& name, const std::string& data, const char* kind = "dcm",
        bool complete = true)
    {
        return WriteCached(*m_manager, name, data, kind, complete);
    }
    std::optional<std::string> Read(
        const std::string& name, const char* kind = "dcm", bool readNow = false)
    {
        return ReadCached(*m_manager, name, kind, readNow);
    }

    static void Age(const std::string& path, std::chrono::minutes age)
    {
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    }

    static std::uint64_t FileSizeFor(size_t dataSize)
    {
        return kCacheHeaderSize + dataSize + kCacheSpareBytes;
    }

    std::string m_folder;
    std::unique_ptr<CCacheManager> m_manager;
};

// A private cache and a scripted server on loopback, reached without a proxy.
class ScriptedServerTest : public CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        CPrivateMessages::SetGuiThread();
        SessionHost().ServerClient().proxySetting = 0;
        Start();
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        Stop(); // jobs still queued end without running
        CPrivateMessages::Pump();
        server.Stop();
        SessionHost().ServerClient().ClearSession(false);
        SessionHost().ServerClient().ClearSession(true);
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
        SessionHost().ServerClient().SetSession(second, info, nullptr);
    }

    ScriptedHttpServer server;
    CScriptedDialogs dialogs;
};

} // namespace cachetest
