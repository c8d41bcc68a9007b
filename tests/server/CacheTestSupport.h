// A private cache folder per test and helpers that write and read objects through it.
#pragma once

#include "app/QBApp.h"
#include "server/CacheBlock.h"
#include "server/CacheManager.h"
#include "server/MemoryManager.h"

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
        g_app.m_pMemoryManager.release();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    CCacheManager* Start(std::uint64_t limit = 1ULL << 30)
    {
        Stop();
        m_manager = std::make_unique<CCacheManager>(m_folder, DWORD(limit >> 32), DWORD(limit));
        g_app.m_pCacheManager.reset(m_manager.get());
        return m_manager.get();
    }
    // As the application does: the manager first waits for its downloads, which may still
    // reach it through the application while they end, and is forgotten afterwards.
    void Stop()
    {
        m_manager.reset();
        g_app.m_pCacheManager.release();
    }

    // Writes an object through lookup and a mapped block; returns the cache file's path.
    std::string Write(const std::string& name, const std::string& data, const char* kind = "dcm",
        bool complete = true)
    {
        std::string path;
        EXPECT_FALSE(m_manager->OpenCachedFile(name, &path, kind));
        CCacheBlock* block = nullptr;
        EXPECT_TRUE(m_manager->MapCachedFile(path.c_str(), DWORD(data.size()), kMapCreate, &block));
        if (!block)
            return path;
        {
            CCacheBlockRef ref(block);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            header->Init();
            header->SetName(name.c_str());
            header->SetText("test object");
            header->SetTotalSize(DWORD(data.size()));
            std::copy(data.begin(), data.end(), ref.GetData());
            header->SetBytesPresent(DWORD(complete ? data.size() : data.size() / 2));
        }
        block->Flush();
        block->Release();
        return path;
    }

    // The object's bytes when the cache holds it complete.
    std::optional<std::string> Read(const std::string& name, const char* kind = "dcm")
    {
        std::string path;
        QbFileHandle handle = kInvalidFileHandle;
        if (!m_manager->OpenCachedFile(name, &path, kind, &handle))
            return std::nullopt;
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
        if (!block)
            return std::nullopt;
        std::optional<std::string> result;
        {
            CCacheBlockRef ref(block);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            if (ref.GetData() && header->IsComplete())
                result
                    = std::string(reinterpret_cast<char*>(ref.GetData()), header->GetTotalSize());
        }
        block->Release();
        return result;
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

} // namespace cachetest
