// Objects written into and read out of a cache manager's folder, as the loader and the
// downloads leave them: for fixtures with the application's host and with a stub host alike.
#pragma once

#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace cachetest
{

// Writes an object through lookup and a mapped block; returns the cache file's path.
inline std::string WriteCached(CCacheManager& manager, const std::string& name,
    const std::string& data, const char* kind = "dcm", bool complete = true)
{
    std::string path;
    EXPECT_FALSE(manager.OpenCachedFile(name, &path, kind));
    CCacheBlock* block = nullptr;
    EXPECT_TRUE(manager.MapCachedFile(path.c_str(), DWORD(data.size()), kMapCreate, &block));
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

// The object's bytes when the cache holds it complete. readNow: as a reader that reads the
// object at once looks it up.
inline std::optional<std::string> ReadCached(
    CCacheManager& manager, const std::string& name, const char* kind = "dcm", bool readNow = false)
{
    std::string path;
    QbFileHandle handle = kInvalidFileHandle;
    if (!manager.OpenCachedFile(name, &path, kind, &handle, readNow))
        return std::nullopt;
    CCacheBlock* block = nullptr;
    manager.MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
    if (!block)
        return std::nullopt;
    std::optional<std::string> result;
    {
        CCacheBlockRef ref(block);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        if (ref.GetData() && header->IsComplete())
            result = std::string(reinterpret_cast<char*>(ref.GetData()), header->GetTotalSize());
    }
    block->Release();
    return result;
}

} // namespace cachetest
