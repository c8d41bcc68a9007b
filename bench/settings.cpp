// Settings: reading and writing the profile text in place, and the registry store's writes
// one by one against a batch.
#include "app/AppProfile.h"
#include "base/ProfileText.h"
#include "platform/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// A profile of 40 sections with 50 entries each, about the size of a busy user's.
std::string BigProfileText()
{
    std::string text;
    for (int s = 0; s < 40; ++s) {
        text += "[Section" + std::to_string(s) + "]\r\n";
        // The value encodes its place: Key25 of Section20 reads 2025, and with k below 50 no two
        // entries of the text share a value.
        for (int k = 0; k < 50; ++k)
            text += "Key" + std::to_string(k) + "=" + std::to_string(s * 100 + k) + "\r\n";
    }
    return text;
}

void BM_ProfileTextGetInt(benchmark::State& state)
{
    CProfileText* store = new CProfileText;
    store->SetText(BigProfileText());
    int k = 0;
    for (auto _ : state) {
        // The key cycles through Key0 to Key49 of the last section written, so each lookup names
        // an entry that exists. Building the string is part of the measured time.
        std::string key = "Key" + std::to_string(k++ % 50);
        benchmark::DoNotOptimize(store->GetInt("Section39", key.c_str(), 0));
    }
    store->Release();
}
BENCHMARK(BM_ProfileTextGetInt);

void BM_ProfileTextWriteInt(benchmark::State& state)
{
    CProfileText* store = new CProfileText;
    store->SetText(BigProfileText());
    // The value rises with each write, so no write repeats the one before it; the first replaces
    // 2025 with 0, which also changes the entry's length.
    int v = 0;
    for (auto _ : state)
        store->WriteInt("Section20", "Key25", v++);
    store->Release();
}
BENCHMARK(BM_ProfileTextWriteInt);

// A fresh settings home for the registry benchmarks.
struct TempHome {
    TempHome()
    {
        path = std::filesystem::temp_directory_path() / ("qbbench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        // The variable is set before ResetRoots() so that roots opened afterwards can find the new
        // folder. It stays set after the destructor; a later TempHome in this process reuses the
        // same path, as the process id is unchanged.
        setenv("QUORBEX_HOME", path.c_str(), 1);
        CRegistryStore::ResetRoots();
    }
    ~TempHome()
    {
        CRegistryStore::ResetRoots();
        std::filesystem::remove_all(path);
    }
    std::filesystem::path path;
};

// 100 profile values, as a settings save writes them.
void BM_RegistryProfileWrites(benchmark::State& state)
{
    TempHome home;
    const bool batched = state.range(0) != 0;
    int round = 0;
    for (auto _ : state) {
        // Declared inside the loop, the batch is destroyed at the end of each iteration, so its
        // closing work is timed with the 100 writes. With Arg(0) it stays null.
        std::unique_ptr<CRegistryBatch> batch;
        if (batched)
            batch = std::make_unique<CRegistryBatch>();
        for (int i = 0; i < 100; ++i)
            AppProfile().WriteProfileInt("General", ("Key" + std::to_string(i)).c_str(), round);
        ++round;
    }
}
BENCHMARK(BM_RegistryProfileWrites)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RegistryProfileReads(benchmark::State& state)
{
    TempHome home;
    {
        // The inner scope ends the batch before the first read is timed.
        CRegistryBatch batch;
        for (int i = 0; i < 100; ++i)
            AppProfile().WriteProfileInt("General", ("Key" + std::to_string(i)).c_str(), i);
    }
    int i = 0;
    for (auto _ : state) {
        std::string key = "Key" + std::to_string(i++ % 100);
        benchmark::DoNotOptimize(AppProfile().GetProfileInt("General", key.c_str(), 0));
    }
}
BENCHMARK(BM_RegistryProfileReads);

} // namespace

BENCHMARK_MAIN();
