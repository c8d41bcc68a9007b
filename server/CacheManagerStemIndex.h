// The table behind the cache's lookup index: one entry per stem, keyed by the stem packed into
// a number. Its slots lie in one array, probed one after another from the key's place, so that
// a lookup (which mostly finds no entry) reads one or two neighbouring slots instead of a
// bucket and a chain of nodes spread over the heap: each of those reads misses the processor's
// caches after an object's bytes went through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename Value> class CCacheStemTable
{
public:
    // No packed stem reaches this key (37^10 < 2^63).
    static constexpr std::uint64_t kNoKey = ~std::uint64_t(0);

    // The entry of key, or null. Valid until the table next changes.
    Value* Find(std::uint64_t key)
    {
        if (m_count == 0)
            return nullptr;
        for (std::size_t at = Home(key);; at = Next(at)) {
            if (m_slots[at].key == key)
                return &m_slots[at].value;
            if (m_slots[at].key == kNoKey)
                return nullptr;
        }
    }

    // The entry of key, made empty when there was none. Valid until the table next changes.
    Value& At(std::uint64_t key)
    {
        if (Value* known = Find(key))
            return *known;
        // At most half full, so that probes stay short and always end at a free slot.
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        std::size_t at = Home(key);
        while (m_slots[at].key != kNoKey)
            at = Next(at);
        m_slots[at].key = key;
        ++m_count;
        return m_slots[at].value;
    }

    void Erase(std::uint64_t key)
    {
        if (m_count == 0)
            return;
        std::size_t hole = Home(key);
        while (m_slots[hole].key != key) {
            if (m_slots[hole].key == kNoKey)
                return;
            hole = Next(hole);
        }
        Free(hole);
        --m_count;
        // The entries after the hole that would no longer be reached from their places move
        // back into it, so that no probe stops short at the hole.
        for (std::size_t at = Next(hole); m_slots[at].key != kNoKey; at = Next(at)) {
            const std::size_t home = Home(m_slots[at].key);
            const bool reachable
                = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
            if (reachable)
                continue;
            m_slots[hole] = std::move(m_slots[at]);
            Free(at);
            hole = at;
        }
    }

    void Clear()
    {
        m_slots.clear();
        m_count = 0;
    }

    std::size_t Size() const { return m_count; }

private:
    struct CSlot {
        std::uint64_t key = kNoKey;
        Value value {};
    };

    std::size_t Home(std::uint64_t key) const
    {
        // The packed stems of one folder differ in their low digits only: mixed, so that they
        // spread over the whole table.
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return std::size_t(key) & (m_slots.size() - 1);
    }
    std::size_t Next(std::size_t at) const { return (at + 1) & (m_slots.size() - 1); }
    void Free(std::size_t at)
    {
        m_slots[at].key = kNoKey;
        m_slots[at].value = Value {};
    }
    void Grow()
    {
        std::vector<CSlot> old = std::move(m_slots);
        m_slots = std::vector<CSlot>(old.empty() ? 64 : old.size() * 2);
        for (CSlot& slot : old) {
            if (slot.key == kNoKey)
                continue;
            std::size_t at = Home(slot.key);
            while (m_slots[at].key != kNoKey)
                at = Next(at);
            m_slots[at] = std::move(slot);
        }
    }

    std::vector<CSlot> m_slots; // a power of two of them, or none
    std::size_t m_count = 0;
};
