// Loading and decoding a 512 x 512 16-bit CT image (uncompressed, RLE, JPEG lossless) and a
// 512 x 512 1-bit image with the image loader, beside the toolkit's own DicomImage loading the same bytes to its internal
// pixel data. The toolkit's side decodes JPEG with the toolkit's own decoder: the loader's
// lossless decoder is no codec of the toolkit's list.
#include "app/AppLocks.h"
#include "data/CodecRegistration.h"
#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/DicomImageLoader.h"
#include "data/ImageLoadTask.h"

#include "CtSlice.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcrleerg.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmjpeg/djencode.h"
#include "dcmtk/dcmjpeg/djrplol.h"
#include "tests/support/FileAndDropTask.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

namespace
{

// A CT slice: a disc of soft tissue with some bone in air, 12 bits stored.
std::unique_ptr<DcmFileFormat> MakeCtSlice()
{
    auto file = std::make_unique<DcmFileFormat>();
    FillCtSlice(file->getDataset(), "1.2.826.0.1.3680043.2.93.98.2", 0, false, true);
    return file;
}

// A 1-bit image: a disc in a square, bits packed from the lowest.
std::unique_ptr<DcmFileFormat> MakeOneBitImage()
{
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset* ds = file->getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.93.98.3");
    ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.93.98.2");
    ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.93.98.2.1");
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, 512);
    ds->putAndInsertUint16(DCM_Columns, 512);
    ds->putAndInsertUint16(DCM_BitsAllocated, 1);
    ds->putAndInsertUint16(DCM_BitsStored, 1);
    ds->putAndInsertUint16(DCM_HighBit, 0);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> bits(512 * 512 / 8, 0);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            if ((x - 256) * (x - 256) + (y - 256) * (y - 256) < 200 * 200)
                bits[size_t(y * 512 + x) / 8] |= Uint8(1u << ((y * 512 + x) % 8));
    ds->putAndInsertUint8Array(DCM_PixelData, bits.data(), bits.size());
    return file;
}

std::vector<uint8_t> EncodeFile(E_TransferSyntax xfer, bool oneBit = false)
{
    static bool registered = false;
    if (!registered) {
        DcmRLEEncoderRegistration::registerCodecs();
        DJEncoderRegistration::registerCodecs();
        CCodecRegistration::RegisterDecoders();
        registered = true;
    }
    auto file = oneBit ? MakeOneBitImage() : MakeCtSlice();
    DJ_RPLossless lossless;
    if (DcmXfer(xfer).isEncapsulated())
        file->getDataset()->chooseRepresentation(
            xfer, xfer == EXS_RLELossless ? nullptr : &lossless);
    const auto path = std::filesystem::temp_directory_path()
        / ("qb-bench-loader-" + std::to_string(getpid()) + ".dcm");
    file->saveFile(path.c_str(), xfer);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

const std::vector<uint8_t>& FileFor(int kind)
{
    static std::map<int, std::vector<uint8_t>> files;
    auto it = files.find(kind);
    if (it == files.end()) {
        const E_TransferSyntax xfers[] = { EXS_LittleEndianExplicit, EXS_RLELossless,
            EXS_JPEGProcess14SV1, EXS_LittleEndianExplicit };
        it = files.emplace(kind, EncodeFile(xfers[kind], kind == 3)).first;
    }
    return it->second;
}

const char* KindName(int kind)
{
    static const char* names[] = { "uncompressed", "RLE", "JPEG lossless", "1-bit" };
    return names[kind];
}

// One load of the file by the image loader; false when it failed.
bool LoadWithLoader(const std::vector<uint8_t>& bytes)
{
    // The loader reads (and strips) the buffer it is given, as with a cache block.
    std::vector<uint8_t> copy(bytes);
    CFileAndDropTask task;
    auto loader = std::make_unique<CDicomImageLoader>(copy.data(), DWORD(copy.size()), &task);
    CDicomImageLoader* raw = loader.get();
    task.SetLoader(std::move(loader));
    int result = raw->Load();
    benchmark::DoNotOptimize(result);
    return result == 0 && task.GetFrameCount() == 1;
}

// One load of the file by the toolkit's DicomImage, to its internal pixel data.
bool LoadWithToolkit(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> copy(bytes);
    DcmInputBufferStream stream;
    stream.setBuffer(copy.data(), offile_off_t(copy.size()));
    stream.setEos();
    DcmFileFormat file;
    file.transferInit();
    file.read(stream);
    file.transferEnd();
    file.loadAllDataIntoMemory();
    DicomImage image(&file, file.getDataset()->getOriginalXfer());
    benchmark::DoNotOptimize(image.getInterData());
    return image.getStatus() == EIS_Normal && image.getInterData();
}

void BM_ImageLoader(benchmark::State& state)
{
    const auto& bytes = FileFor(int(state.range(0)));
    state.SetLabel(KindName(int(state.range(0))));
    for (auto _ : state)
        if (!LoadWithLoader(bytes))
            state.SkipWithError("load failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * 512 * 512 * 2);
}

void BM_ToolkitDicomImage(benchmark::State& state)
{
    const auto& bytes = FileFor(int(state.range(0)));
    state.SetLabel(KindName(int(state.range(0))));
    for (auto _ : state)
        if (!LoadWithToolkit(bytes))
            state.SkipWithError("toolkit load failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * 512 * 512 * 2);
}

// The two side by side: short alternating rounds of each, the fastest round of each counting,
// so that other work on the machine weighs on neither side alone.
void BM_LoaderVersusToolkit(benchmark::State& state)
{
    const auto& bytes = FileFor(int(state.range(0)));
    state.SetLabel(KindName(int(state.range(0))));
    constexpr int kRounds = 100;
    constexpr int kLoadsPerRound = 4;
    double loaderBest = 1e30;
    double toolkitBest = 1e30;
    auto timeRound = [&](bool (*load)(const std::vector<uint8_t>&)) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kLoadsPerRound; ++i)
            if (!load(bytes))
                state.SkipWithError("load failed");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
            / kLoadsPerRound;
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            loaderBest = std::min(loaderBest, timeRound(LoadWithLoader));
            toolkitBest = std::min(toolkitBest, timeRound(LoadWithToolkit));
        }
    }
    state.counters["loader_ms"] = loaderBest * 1e3;
    state.counters["toolkit_ms"] = toolkitBest * 1e3;
    // The goal is at least 1.2: the loader a fifth faster than the toolkit.
    state.counters["toolkit_vs_loader"] = toolkitBest / loaderBest;
}

} // namespace

BENCHMARK(BM_ImageLoader)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitDicomImage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderVersusToolkit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The application's locks and hosts: a load task's requests and pixel buffers go through
    // them.
    AppLocks().CreateLocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
