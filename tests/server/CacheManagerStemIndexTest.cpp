// The table of the cache's lookup index, held against an ordered map that does the same.
#include "server/CacheManagerStemIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace
{

using Table = CCacheStemTable<std::string>;

// Every key the model holds is found with its value, and a few it does not hold are not.
void ExpectSame(Table& table, const std::map<std::uint64_t, std::string>& model,
    const std::vector<std::uint64_t>& keys)
{
    ASSERT_EQ(table.Size(), model.size());
    for (std::uint64_t key : keys) {
        const auto known = model.find(key);
        std::string* found = table.Find(key);
        if (known == model.end()) {
            EXPECT_EQ(found, nullptr) << "key " << key;
        } else {
            ASSERT_NE(found, nullptr) << "key " << key;
            EXPECT_EQ(*found, known->second) << "key " << key;
        }
    }
}

} // namespace

TEST(CCacheStemTableTest, FindsWhatWasPutAndNothingOnceErasedThroughGrowthAndRemoval)
{
    // Packed stems as the cache makes them: keys of one folder differ in their low digits, and
    // runs of neighbouring keys, which share their slots' neighbourhoods, come and go in turns.
    const struct {
        const char* what;
        std::uint64_t first;
        std::uint64_t step;
        int count;
        int eraseEvery; // every n-th key leaves again, 0 none
    } cases[] = {
        { "one key", 12345, 1, 1, 0 },
        { "a folder's neighbouring stems", 37ULL * 37 * 1000, 1, 500, 3 },
        { "stems of many folders", 1, 2565726409ULL, 2000, 2 },
        { "the highest stems", 4808584372417848ULL, 1, 300, 5 },
        { "everything leaves", 99, 7, 700, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Table table;
        std::map<std::uint64_t, std::string> model;
        std::vector<std::uint64_t> keys;
        for (int i = 0; i < c.count; ++i) {
            const std::uint64_t key = c.first + std::uint64_t(i) * c.step;
            keys.push_back(key);
            table.At(key) = std::to_string(key);
            model[key] = std::to_string(key);
        }
        keys.push_back(c.first + std::uint64_t(c.count) * c.step); // never put
        ExpectSame(table, model, keys);
        if (c.eraseEvery > 0) {
            for (int i = 0; i < c.count; i += c.eraseEvery) {
                table.Erase(keys[std::size_t(i)]);
                model.erase(keys[std::size_t(i)]);
            }
        }
        table.Erase(keys.back()); // not there: nothing changes
        ExpectSame(table, model, keys);
        // What is put again after a removal is found again, with its new value.
        for (int i = 0; i < c.count; i += 2) {
            table.At(keys[std::size_t(i)]) += "+";
            model[keys[std::size_t(i)]] += "+";
        }
        ExpectSame(table, model, keys);
    }
}

TEST(CCacheStemTableTest, RandomPutsAndRemovalsAgreeWithAnOrderedMap)
{
    // Removals move later entries of a run back into the hole, runs that wrap around the end
    // of the slots included: small tables, whose runs wrap often, each through many random
    // puts and removals, checked after every one.
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 random(seed);
        Table table;
        std::map<std::uint64_t, std::string> model;
        std::vector<std::uint64_t> keys;
        for (std::uint64_t key = 0; key < 48; ++key)
            keys.push_back(random() % 4808584372417849ULL);
        for (int step = 0; step < 300; ++step) {
            const std::uint64_t key = keys[random() % keys.size()];
            if (random() % 3 == 0) {
                table.Erase(key);
                model.erase(key);
            } else {
                table.At(key) = std::to_string(step);
                model[key] = std::to_string(step);
            }
            ExpectSame(table, model, keys);
            if (HasFailure())
                return;
        }
        table.Clear();
        model.clear();
        ExpectSame(table, model, keys);
        table.At(keys[0]) = "again";
        model[keys[0]] = "again";
        ExpectSame(table, model, keys);
    }
}
