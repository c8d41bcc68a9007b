#include "frames/TempTextFile.h"

#include "platform/Folders.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

CTempTextFile::CTempTextFile(std::string serverName, unsigned short serverPort)
    : m_serverName(std::move(serverName))
    , m_serverPort(serverPort)
{
}

CTempTextFile::~CTempTextFile()
{
    for (int waited = 0; m_fileUses > 0 && waited < kDestroyWaitMs; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> hold(m_lock);
    for (const std::string& name : m_staleFiles)
        RemoveFile(name);
    if (!m_fileName.empty())
        RemoveFile(m_fileName);
}

void CTempTextFile::RemoveFile(const std::string& name)
{
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
}

void CTempTextFile::Write(const char* text)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_fileName.empty()) {
        // Readers may still have the old file open by name: it stays until they are done.
        if (m_fileUses > 0)
            m_staleFiles.push_back(m_fileName);
        else
            RemoveFile(m_fileName);
        m_fileName.clear();
    }
    m_text = text ? text : "";
    if (!text)
        return;
    std::string folder = Folders::TempFolder();
    if (folder.empty())
        return;
    static std::atomic<unsigned> counter { 0 };
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "dpr%04X%08X.tmp", (counter++) & 0xFFFF, random());
        std::string path = Folders::JoinPath(folder, name);
        // "x": the file must be new, so an existing file (or a planted link) is never written.
        std::FILE* file = std::fopen(path.c_str(), "wbx");
        if (!file)
            continue;
        std::size_t length = m_text.size();
        bool ok = std::fwrite(m_text.data(), 1, length, file) == length;
        ok = std::fclose(file) == 0 && ok;
        if (ok)
            m_fileName = path;
        else
            RemoveFile(path);
        return;
    }
}

std::string CTempTextFile::AddRef()
{
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_uses;
    // Every use counts as a reader, file or not: a Release cannot tell which kind it ends, and
    // counting both alike keeps the count balanced across rewrites.
    ++m_fileUses;
    return m_fileName;
}

LONG CTempTextFile::Release()
{
    // The file use goes last: once it is given back, a waiting destructor may free the object.
    LONG uses = --m_uses;
    LONG fileUses = m_fileUses.load();
    while (fileUses > 0 && !m_fileUses.compare_exchange_weak(fileUses, fileUses - 1)) { }
    return uses;
}

std::string CTempTextFile::GetText() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_text;
}

std::string CTempTextFile::GetFileName() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_fileName;
}
