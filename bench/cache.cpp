// The disk cache against plain files: writing objects with file writes and reading them back
// through blocks, beside a sequential copy of the same bytes through ordinary file calls;
// and looking an object up by name in a cache of 100,000 objects.
#include "app/AppJobs.h"
#include "platform/MappedFile.h"
#include "server/CacheBlock.h"
#include "server/CacheManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

std::string ScratchFolder(const char* what)
{
    const char* base = std::getenv("QB_BENCH_DIR");
    fs::path folder = fs::path(base ? base : fs::temp_directory_path().string())
        / (std::string("qbbench-") + what + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string() + "/";
}

std::string ObjectName(int i, int round = 0)
{
    return "http://server/cases/frame.jsp?f=1.2.840.113619." + std::to_string(round) + "."
        + std::to_string(i) + "_0.raw";
}

// Writes one object into a new cache file as a download does: header, data and count with
// file writes, no view mapped. makeSeconds: the time of making its file (the lookup that
// misses and the block made over the new file).
void WriteObject(CCacheManager& cache, const std::string& name, const std::vector<char>& data,
    const char* kind = "img", double* makeSeconds = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    std::string path;
    cache.OpenCachedFile(name, &path, kind);
    CCacheBlock* block = nullptr;
    cache.MapCachedFile(
        path.c_str(), DWORD(data.size()), kMapCreate, &block, kInvalidFileHandle, FALSE, true);
    if (makeSeconds)
        *makeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                           .count();
    BYTE bytes[kCacheHeaderSize];
    CCacheFileHeader header(bytes);
    header.Init();
    header.SetName(name.c_str());
    header.SetTotalSize(DWORD(data.size()));
    header.SetBytesPresent(0);
    if (!block->WriteHeader(header) || !block->Write(0, data.data(), data.size()))
        std::abort();
    header.SetBytesPresent(DWORD(data.size()));
    block->WriteHeader(header, true);
    block->Release();
}

// A cache in use: small objects of other studies in nearly every stem folder.
void FillWithOtherObjects(CCacheManager& cache, int count)
{
    std::vector<char> data(64, 'o');
    for (int i = 0; i < count; ++i)
        WriteObject(cache, "http://server/cases/other.jsp?f=" + std::to_string(i), data);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What a reader of an object does with its bytes: reads every one once, where it got them.
std::uint64_t ReadEveryByte(const char* bytes, std::size_t size)
{
    std::uint64_t sum = 0;
    std::size_t at = 0;
    for (; at + sizeof sum <= size; at += sizeof sum) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        sum += word;
    }
    for (; at < size; ++at)
        sum += std::uint8_t(bytes[at]);
    return sum;
}

// How a reader takes an object's bytes: read where they arrived (the block's memory, the
// buffer a plain read filled), or copied on into a buffer of its own first.
enum class Use { ReadInPlace, CopyOut };

// Seconds of reading one object back: found by name and read through a block.
double CacheReadOne(CCacheManager& cache, const std::string& name, std::size_t size, Use use,
    std::vector<char>& out, std::uint64_t* sum)
{
    const auto start = std::chrono::steady_clock::now();
    std::string path;
    QbFileHandle handle = kInvalidFileHandle;
    // As a reader that reads the object at once looks it up.
    if (!cache.OpenCachedFile(name, &path, "img", &handle, true))
        std::abort();
    CCacheBlock* block = nullptr;
    cache.MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
    {
        CCacheBlockRef ref(block);
        const char* bytes = reinterpret_cast<const char*>(ref.GetData());
        if (!bytes)
            std::abort();
        if (use == Use::CopyOut)
            std::memcpy(out.data(), bytes, size);
        else
            *sum += ReadEveryByte(bytes, size);
    }
    block->Release();
    return Seconds(start);
}

double CacheWriteOne(CCacheManager& cache, const std::string& name, const std::vector<char>& data,
    double* makeSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    WriteObject(cache, name, data, "img", makeSeconds);
    return Seconds(start);
}

// Seconds of reading one plain file into the reader's buffer; its reader uses the bytes in
// the buffer the read filled, which is already its own (no copy out).
double PlainReadOne(
    const std::string& file, std::size_t size, Use use, std::vector<char>& out, std::uint64_t* sum)
{
    const auto start = std::chrono::steady_clock::now();
    QbFileHandle f = MappedFile::Open(file, MappedFile::kRead);
    MappedFile::ReadAt(f, out.data(), size, 0);
    MappedFile::Close(f);
    if (use == Use::ReadInPlace)
        *sum += ReadEveryByte(out.data(), size);
    return Seconds(start);
}

// Seconds of writing one plain file sequentially; createSeconds: of making the file.
double PlainWriteOne(const std::string& file, const std::vector<char>& data, double* createSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    QbFileHandle f = MappedFile::CreateNew(file);
    *createSeconds = Seconds(start);
    MappedFile::WriteAt(f, data.data(), data.size(), 0);
    MappedFile::Close(f);
    return Seconds(start);
}

// Seconds per object of one round, each step of the cache beside the same step of a plain
// file: written, read back with the bytes used where they arrived, read back copied out.
struct CRoundTimes {
    std::vector<double> cacheWrite, cacheRead, cacheCopyOut;
    std::vector<double> plainWrite, plainRead, plainCopy;
    std::vector<double> cacheMake, plainCreate; // the files made, within the writes
};

// One round: every object written into a new cache file with file writes and into a plain
// file, then read back from both, twice. The two sides take turns object by object (each
// going first every other time), so that work elsewhere on the machine, which comes and goes
// within milliseconds, falls on both alike.
CRoundTimes PairedRound(CCacheManager& cache, const std::string& plainFolder,
    const std::vector<char>& data, int objects, int round, std::vector<char>& out,
    std::uint64_t* sum)
{
    CRoundTimes t;
    const std::size_t size = data.size();
    auto plainFile = [&](int i) { return plainFolder + std::to_string(i); };
    for (int i = 0; i < objects; ++i) {
        double make = 0, create = 0;
        if (i % 2 == 0)
            t.cacheWrite.push_back(CacheWriteOne(cache, ObjectName(i, round), data, &make));
        t.plainWrite.push_back(PlainWriteOne(plainFile(i), data, &create));
        if (i % 2 != 0)
            t.cacheWrite.push_back(CacheWriteOne(cache, ObjectName(i, round), data, &make));
        t.cacheMake.push_back(make);
        t.plainCreate.push_back(create);
    }
    for (const Use use : { Use::ReadInPlace, Use::CopyOut }) {
        std::vector<double>& cacheSide = use == Use::ReadInPlace ? t.cacheRead : t.cacheCopyOut;
        std::vector<double>& plainSide = use == Use::ReadInPlace ? t.plainRead : t.plainCopy;
        for (int i = 0; i < objects; ++i) {
            if (i % 2 == 0)
                cacheSide.push_back(CacheReadOne(cache, ObjectName(i, round), size, use, out, sum));
            plainSide.push_back(PlainReadOne(plainFile(i), size, use, out, sum));
            if (i % 2 != 0)
                cacheSide.push_back(CacheReadOne(cache, ObjectName(i, round), size, use, out, sum));
        }
    }
    return t;
}

double Total(const std::vector<double>& a, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    double total = 0;
    for (std::size_t i = from; i < std::min(to, a.size()); ++i)
        total += a[i];
    return total;
}

double LoadAverage()
{
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What a first touch of a page of fresh memory costs on this machine, in microseconds: the
// cache's ratio depends on it wherever pages are faulted in one at a time.
double FirstTouchMicroseconds()
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = 4096;
    std::vector<double> costs;
    for (int round = 0; round < 5; ++round) {
        void* memory = ::mmap(
            nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return 0;
        // Whole pages only: no huge page may serve many touches with one fault.
        ::madvise(memory, pages * page, MADV_NOHUGEPAGE);
        auto* bytes = static_cast<volatile char*>(memory);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < pages; ++i)
            bytes[i * page] = 1;
        costs.push_back(Seconds(start) * 1e6 / double(pages));
        ::munmap(memory, pages * page);
    }
    return Median(costs);
}

// What the first read of a page of a new view of a file already in memory costs, in
// microseconds: entering its pages in one call is cheap, but on some virtual machines every
// first access to a newly mapped page still traps to the host. Objects of 2 MB and more are
// mapped in whole 2 MB pieces and pay it once a piece; smaller ones once a page.
double ViewFirstReadMicroseconds()
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t size = std::size_t(1) << 20;
    const std::string folder = ScratchFolder("view");
    QbFileHandle file = MappedFile::CreateNew(folder + "object");
    const std::vector<char> data(size, 'v');
    MappedFile::WriteAt(file, data.data(), size, 0);
    std::vector<double> costs;
    for (int round = 0; round < 5; ++round) {
        auto* bytes = static_cast<volatile const char*>(MappedFile::Map(file, size, false, true));
        if (!bytes)
            break;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < size; i += page)
            (void)bytes[i];
        costs.push_back(Seconds(start) * 1e6 / double(size / page));
        MappedFile::Unmap(const_cast<char*>(bytes), size);
    }
    MappedFile::Close(file);
    fs::remove_all(folder);
    return Median(costs);
}

// What reading an object through a new view costs beyond reading it with a file read, per
// object in microseconds, over objects written in one piece as the cache writes them:
// entering the view's pages (map), the first copy out of it less a copy of the same bytes
// already in reach (touch: the traps of first accesses to new pages), and giving the view
// back (unmap). Measured in every round beside the cache, so that the cache's gap to plain
// files can be set against it.
struct CViewCost {
    double extra = 0; // view read minus file read
    double map = 0;
    double touch = 0;
    double unmap = 0;
};

class CViewCostProbe
{
public:
    explicit CViewCostProbe(std::size_t objectSize)
        : m_folder(ScratchFolder("viewcost"))
        , m_objectSize(objectSize)
        , m_fileSize(objectSize + kCacheHeaderSize + kCacheSpareBytes)
        , m_bytes(m_fileSize, 'c')
        , m_out(objectSize)
    {
        const int objects = int(std::max<std::size_t>(8, (32u << 20) / objectSize));
        for (int i = 0; i < objects; ++i) {
            m_files.push_back(MappedFile::CreateNew(m_folder + std::to_string(i)));
            MappedFile::WriteAt(m_files.back(), m_bytes.data(), m_fileSize, 0);
        }
    }
    ~CViewCostProbe()
    {
        for (QbFileHandle file : m_files)
            MappedFile::Close(file);
        fs::remove_all(m_folder);
    }

    CViewCost Round()
    {
        using Clock = std::chrono::steady_clock;
        auto us = [](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<double, std::micro>(b - a).count();
        };
        const double objects = double(m_files.size());
        const auto start = Clock::now();
        for (QbFileHandle file : m_files)
            MappedFile::ReadAt(file, m_out.data(), m_objectSize, kCacheHeaderSize);
        const double read = us(start, Clock::now());
        const auto copyStart = Clock::now();
        std::memcpy(m_out.data(), m_bytes.data() + kCacheHeaderSize, m_objectSize);
        const double copy = us(copyStart, Clock::now()) * objects;
        double map = 0, touch = 0, unmap = 0;
        for (QbFileHandle file : m_files) {
            const auto t0 = Clock::now();
            void* view = MappedFile::Map(file, m_fileSize, true, true);
            if (!view)
                std::abort();
            const auto t1 = Clock::now();
            std::memcpy(m_out.data(), static_cast<char*>(view) + kCacheHeaderSize, m_objectSize);
            const auto t2 = Clock::now();
            MappedFile::Unmap(view, m_fileSize);
            const auto t3 = Clock::now();
            map += us(t0, t1);
            touch += us(t1, t2);
            unmap += us(t2, t3);
        }
        benchmark::DoNotOptimize(m_out.data());
        return { (map + touch + unmap - read) / objects, map / objects, (touch - copy) / objects,
            unmap / objects };
    }

private:
    std::string m_folder;
    std::size_t m_objectSize;
    std::size_t m_fileSize;
    std::vector<char> m_bytes;
    std::vector<char> m_out;
    std::vector<QbFileHandle> m_files;
};

// The cache and plain files take turns object by object within each round. A ratio is the
// median over stretches of 4 MB of objects of the plain side's time over the cache's in that
// stretch: a stretch lasts about a millisecond, so that a pause that other work on the machine
// forces on one side spoils one stretch instead of a whole round, while costs that the cache
// pays now and then (a new folder, a journal commit) stay inside their stretch. The ratios of
// whole rounds, as the median of the rounds, are shown beside them. inUse: the cache already
// holds objects in nearly all of its stem folders, as any cache after its first days;
// otherwise every round starts from an empty cache folder, whose stem folders are made as
// objects arrive.
void CompareWithPlainCopy(benchmark::State& state, bool inUse)
{
    const size_t objectSize = size_t(state.range(0));
    const int objects = int((32u << 20) / objectSize); // 32 MB a round
    const std::size_t stretch = std::max<std::size_t>(1, (4u << 20) / objectSize);
    const int rounds = 11;
    std::vector<double> ratios, roundRatios;
    std::vector<double> readRatios, readRoundRatios; // the read-back alone
    // The read-back with the cache's reader copying out.
    std::vector<double> copyOutRatios;
    std::vector<double> writeRatios;
    std::uint64_t sum = 0;
    std::vector<double> gaps; // microseconds per object the cache takes more
    std::vector<double> makes, creates; // microseconds per object of making its file
    std::vector<double> shares, extras, maps, touches, unmaps;
    CViewCostProbe viewCost(objectSize);
    std::vector<char> data(objectSize);
    std::mt19937 random(7);
    for (char& c : data)
        c = char(random());
    std::vector<char> out(objectSize);
    double cacheBest = 1e30;
    double plainBest = 1e30;
    std::string usedFolder;
    std::unique_ptr<CCacheManager> usedCache;
    if (inUse) {
        usedFolder = ScratchFolder("used");
        usedCache = std::make_unique<CCacheManager>(usedFolder, 1, 0); // 4 GB: no eviction
        AppJobs().m_pCacheManager.reset(usedCache.get());
        FillWithOtherObjects(*usedCache, 5000);
    }
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            std::string plainFolder = ScratchFolder("plain");
            std::string cacheFolder;
            std::unique_ptr<CCacheManager> freshCache;
            CCacheManager* cache = usedCache.get();
            if (!inUse) {
                cacheFolder = ScratchFolder("cache");
                freshCache = std::make_unique<CCacheManager>(cacheFolder, 1, 0);
                cache = freshCache.get();
            }
            AppJobs().m_pCacheManager.release();
            AppJobs().m_pCacheManager.reset(cache);
            const CRoundTimes t = PairedRound(*cache, plainFolder, data, objects, round, out, &sum);
            for (std::size_t from = 0; from < std::size_t(objects); from += stretch) {
                const std::size_t to = from + stretch;
                const double cw = Total(t.cacheWrite, from, to), pw = Total(t.plainWrite, from, to);
                const double cr = Total(t.cacheRead, from, to), pr = Total(t.plainRead, from, to);
                ratios.push_back((pw + pr) / (cw + cr));
                readRatios.push_back(pr / cr);
                writeRatios.push_back(pw / cw);
                copyOutRatios.push_back(
                    Total(t.plainCopy, from, to) / Total(t.cacheCopyOut, from, to));
            }
            const double cacheSeconds = Total(t.cacheWrite) + Total(t.cacheRead);
            const double plainSeconds = Total(t.plainWrite) + Total(t.plainRead);
            cacheBest = std::min(cacheBest, cacheSeconds);
            plainBest = std::min(plainBest, plainSeconds);
            roundRatios.push_back(plainSeconds / cacheSeconds);
            readRoundRatios.push_back(Total(t.plainRead) / Total(t.cacheRead));
            gaps.push_back((cacheSeconds - plainSeconds) * 1e6 / objects);
            makes.push_back(Total(t.cacheMake) * 1e6 / objects);
            creates.push_back(Total(t.plainCreate) * 1e6 / objects);
            if (inUse) {
                // The round's objects leave again, so that every round writes new ones.
                for (int i = 0; i < objects; ++i) {
                    std::string path;
                    if (cache->OpenCachedFile(ObjectName(i, round), &path, "img"))
                        cache->DeleteCacheFile(path);
                }
            } else {
                AppJobs().m_pCacheManager.release();
                freshCache.reset();
                fs::remove_all(cacheFolder);
            }
            fs::remove_all(plainFolder);
            const CViewCost view = viewCost.Round();
            shares.push_back(view.extra / std::max(gaps.back(), 1.0));
            extras.push_back(view.extra);
            maps.push_back(view.map);
            touches.push_back(view.touch);
            unmaps.push_back(view.unmap);
            benchmark::DoNotOptimize(out.data());
        }
    }
    benchmark::DoNotOptimize(sum);
    AppJobs().m_pCacheManager.release();
    usedCache.reset();
    if (inUse)
        fs::remove_all(usedFolder);
    const double bytes = double(objects) * objectSize * 2;
    state.counters["cache_MBps"] = bytes / cacheBest / 1e6;
    state.counters["plain_MBps"] = bytes / plainBest / 1e6;
    // Throughput of the cache as a share of the plain copy; the goal is at least 0.8.
    state.counters["cache_vs_plain"] = Median(ratios);
    state.counters["cache_vs_plain_rounds"] = Median(roundRatios);
    // The read-back alone (finding and reading every object against opening and reading
    // every plain file, each reader then reading every byte where it got them), beside what a
    // first touch of a new page costs: goal at least 0.8.
    state.counters["read_vs_plain"] = Median(readRatios);
    state.counters["read_vs_plain_rounds"] = Median(readRoundRatios);
    // The same with the cache's reader copying every object out of its block first, which
    // the plain reader never does (a second copy on one side only): shown, not the goal.
    state.counters["copy_out_vs_plain"] = Median(copyOutRatios);
    state.counters["load_average"] = LoadAverage();
    state.counters["write_ratio"] = Median(writeRatios);
    state.counters["first_touch_us"] = FirstTouchMicroseconds();
    state.counters["view_page_us"] = ViewFirstReadMicroseconds();
    // The gap per object beside what a new view costs more than a file read (its map, the
    // traps of first touches, its unmap) in the same rounds: the share of the gap that the
    // machine's cost of new views makes.
    state.counters["gap_us"] = Median(gaps);
    // The part of the gap that making the object's file takes: the cache's lookup that misses,
    // its new file in the stem's folder and the block over it, beside a plain file's create.
    state.counters["make_file_us"] = Median(makes);
    state.counters["plain_create_us"] = Median(creates);
    state.counters["view_extra_us"] = Median(extras);
    state.counters["view_map_us"] = Median(maps);
    state.counters["view_touch_us"] = Median(touches);
    state.counters["view_unmap_us"] = Median(unmaps);
    state.counters["view_share"] = Median(shares);
}

// Object sizes from a small MR or CT frame to a radiograph; each comparison runs its rounds
// once.
void ObjectSizes(benchmark::internal::Benchmark* family)
{
    for (int size : { 256 << 10, 512 << 10, 1 << 20, 4 << 20 })
        family->Arg(size);
    family->Unit(benchmark::kMillisecond)->Iterations(1);
}

void BM_CacheVersusPlainCopy(benchmark::State& state)
{
    CompareWithPlainCopy(state, true);
}
BENCHMARK(BM_CacheVersusPlainCopy)->Apply(ObjectSizes);

void BM_CacheVersusPlainCopyEmptyCache(benchmark::State& state)
{
    CompareWithPlainCopy(state, false);
}
BENCHMARK(BM_CacheVersusPlainCopyEmptyCache)->Apply(ObjectSizes);

void BM_LookupByNameIn100000Objects(benchmark::State& state)
{
    static std::string folder;
    static std::unique_ptr<CCacheManager> cache;
    const int objects = 100000;
    if (!cache) {
        folder = ScratchFolder("lookup");
        cache = std::make_unique<CCacheManager>(folder, 1, 0);
        AppJobs().m_pCacheManager.reset(cache.get());
        std::vector<char> data(64, 'x');
        for (int i = 0; i < objects; ++i)
            WriteObject(*cache, ObjectName(i), data, "dcm");
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, objects - 1);
    for (auto _ : state) {
        std::string path;
        bool found = cache->OpenCachedFile(ObjectName(pick(random)), &path, "dcm");
        if (!found)
            state.SkipWithError("object not found");
        benchmark::DoNotOptimize(path);
    }
    if (state.thread_index() == 0 && state.iterations() > 1000) {
        AppJobs().m_pCacheManager.release();
        cache.reset();
        fs::remove_all(folder);
    }
}
BENCHMARK(BM_LookupByNameIn100000Objects)->Unit(benchmark::kMicrosecond)->Iterations(20000);

} // namespace

BENCHMARK_MAIN();
