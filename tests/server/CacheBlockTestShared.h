#pragma once

// What the cache block test files share: the fixture.

#include "CacheTestSupport.h"

namespace cache_block_test
{

using namespace cachetest;

class CCacheBlockTest : public CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        Start();
    }
    void TearDown() override
    {
        LendMemoryManager(nullptr);
        m_memory.reset();
        CacheFolderTest::TearDown();
    }
    CMemoryManager* UseBudget(std::uint64_t bytes)
    {
        m_memory = std::make_unique<CMemoryManager>(CMemorySize::FromBytes(bytes));
        LendMemoryManager(m_memory.get());
        return m_memory.get();
    }
    // A new cache file of the data size, as a block that nobody uses yet.
    CCacheBlock* NewBlock(const std::string& name, size_t dataSize)
    {
        std::string path;
        m_manager->OpenCachedFile(name, &path, "dcm");
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(path.c_str(), DWORD(dataSize), kMapCreate, &block);
        return block;
    }
    std::unique_ptr<CMemoryManager> m_memory;
};

} // namespace cache_block_test
