// Image transfers against the stand-in server: frames and thumbnails in the three transfer
// forms, from the server and then from the cache with the server stopped; a streamed study
// (one answer, its records in an LZS section) opened and opened again without the server; and
// a study opened over HTTPS after the certificate question.
#include "support/StandinServerProcess.h"

#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppModality.h"
#include "app/AppSessions.h"
#include "app/AppSettings.h"
#include "app/AppTransfers.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/InternetRequest.h"
#include "platform/PrivateMessages.h"
#include "server/CacheManager.h"
#include "server/DicomImageRequest.h"
#include "server/DownloadFrameRequest.h"
#include "server/ImageDataRequest.h"
#include "server/ImageNotices.h"
#include "server/JobScheduler.h"
#include "server/LzsDecoder.h"
#include "server/ServerClient.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "support/StudyLoads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace
{

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// Smooth samples within bits, different per instance; values that compress well, so the
// lossless transfer stays below the expected size as a server's does.
std::vector<uint16_t> Picture(int width, int height, int bits, int instance)
{
    std::vector<uint16_t> samples(size_t(width) * height);
    const double top = double((1 << bits) - 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = 0.5 + 0.3 * std::sin(x / (5.0 + instance)) * std::cos(y / 7.0)
                + 0.15 * double(y) / height;
            samples[size_t(y) * width + x] = uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * top));
        }
    return samples;
}

struct ImageSpec {
    const char* study;
    const char* series;
    int seriesNumber;
    int instance;
    int bits; // 8: 8-bit samples; otherwise 16 allocated, bits stored
};

std::string Uid(const ImageSpec& spec)
{
    return std::string(spec.series) + "." + std::to_string(spec.instance);
}

void WriteImage(const std::string& path, const ImageSpec& spec)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    ds->putAndInsertString(DCM_SOPInstanceUID, Uid(spec).c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, spec.study);
    ds->putAndInsertString(DCM_SeriesInstanceUID, spec.series);
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(spec.seriesNumber).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(spec.instance).c_str());
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, kHeight);
    ds->putAndInsertUint16(DCM_Columns, kWidth);
    const std::vector<uint16_t> samples = Picture(kWidth, kHeight, spec.bits, spec.instance);
    if (spec.bits == 8) {
        ds->putAndInsertUint16(DCM_BitsAllocated, 8);
        ds->putAndInsertUint16(DCM_BitsStored, 8);
        ds->putAndInsertUint16(DCM_HighBit, 7);
        std::vector<Uint8> bytes(samples.begin(), samples.end());
        ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), bytes.size());
    } else {
        ds->putAndInsertUint16(DCM_BitsAllocated, 16);
        ds->putAndInsertUint16(DCM_BitsStored, Uint16(spec.bits));
        ds->putAndInsertUint16(DCM_HighBit, Uint16(spec.bits - 1));
        ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), samples.size());
    }
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// Nearest samples at 128 x 128, the thumbnail the server makes.
std::vector<uint16_t> Reduced(const std::vector<uint16_t>& samples)
{
    std::vector<uint16_t> thumb(128 * 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            thumb[size_t(y) * 128 + x]
                = samples[size_t(y * kHeight / 128) * kWidth + size_t(x * kWidth / 128)];
    return thumb;
}

// Samples of a pixel object: bytes for 8-bit objects, little-endian words otherwise.
std::vector<uint16_t> Samples(CDicomImage* pixels, int count, bool wide)
{
    std::vector<uint16_t> out;
    CScopedDataLock lock(pixels);
    const BYTE* data = pixels->GetData();
    if (!data)
        return out;
    for (int i = 0; i < count; ++i)
        out.push_back(wide ? uint16_t(data[2 * i] | (data[2 * i + 1] << 8)) : data[i]);
    return out;
}

const ImageSpec kImages[] = {
    { "7.1", "7.1.2", 2, 2, 12 },
    { "7.1", "7.1.1", 1, 2, 12 },
    { "7.1", "7.1.1", 1, 1, 12 },
    { "7.2", "7.2.1", 1, 1, 8 },
};

class CTransferServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        m_root
            = Folders::JoinPath(Folders::TempFolder(), "e2e-transfer-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        int n = 0;
        for (const ImageSpec& spec : kImages)
            WriteImage(m_root + "/images/" + std::to_string(++n) + ".dcm", spec);
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        m_quality = AppTransfers().m_imageQuality;
        m_compression = AppSettings().m_imageCompressionFallback;
        AppTransfers().m_imageQuality = 1;
    }

    void TearDown() override
    {
        WaitForJobs();
        AppDocument().m_pStudyDoc = &m_document;
        m_document.OnCloseDocument();
        AppJobs().DestroyJobsAndCache();
        m_server.Stop();
        AppSessions().SetSessionId("");
        AppTransfers().m_imageQuality = m_quality;
        AppSettings().m_imageCompressionFallback = m_compression;
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void StartServer(const std::vector<std::string>& arguments = {})
    {
        ASSERT_TRUE(m_server.Start(m_root + "/images", arguments)) << "the server did not start";
        AppSessions().SetSessionId(m_server.Session().c_str());
        // The session is the stand-in's own: only requests to it may carry the id.
        AppSessions().ServerClient().NoteIssuedSession(m_server.Session(),
            m_server.Base().rfind("https", 0) == 0 ? "https" : "http", "127.0.0.1",
            WORD(m_server.Port()));
    }

    void WaitForJobs()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto busy = [] {
            return (AppJobs().m_pStartScheduler && AppJobs().m_pStartScheduler->GetJobCount() > 0)
                || (AppJobs().m_pProcScheduler && AppJobs().m_pProcScheduler->GetJobCount() > 0)
                || (AppJobs().m_pCacheManager && AppJobs().m_pCacheManager->GetScheduler()
                    && AppJobs().m_pCacheManager->GetScheduler()->GetJobCount() > 0);
        };
        while (busy() && std::chrono::steady_clock::now() < limit) {
            CPrivateMessages::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        CPrivateMessages::Pump();
    }

    // Runs the request to its end; true when it finished.
    bool Run(CImageRequest* request)
    {
        request->SetServerBase(m_server.Base());
        request->AddRef();
        request->Start(nullptr);
        WaitForJobs();
        const bool finished = request->m_finishCount.load() != 0;
        request->Release();
        return finished;
    }

    std::string OpenDescriptor(const std::string& target, const std::string& name)
    {
        const std::string descriptor = m_server.Get(target);
        const std::string path = m_root + "/" + name;
        std::ofstream(path, std::ios::binary) << descriptor;
        return path;
    }

    std::string Layout() const { return StudyLayout(m_document, true); }

    // Every filed image shows the pixels of its original.
    void ExpectOriginalPixels()
    {
        for (CDcvStudy* study : m_document.GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages()) {
                    CDicomImage* pixels = image->GetPixelImage();
                    ASSERT_NE(pixels, nullptr);
                    // The viewer keeps samples from the smallest value up: equal up to an
                    // offset.
                    const auto got = Samples(pixels, kWidth * kHeight, true);
                    const auto want = Picture(kWidth, kHeight, 12, image->GetInstanceNumber());
                    ASSERT_EQ(got.size(), want.size());
                    size_t differing = 0;
                    for (size_t i = 0; i < got.size(); ++i)
                        if (int(got[i]) - int(got[0]) != int(want[i]) - int(want[0]))
                            ++differing;
                    EXPECT_EQ(differing, 0u)
                        << image->GetSeriesNumber() << ":" << image->GetInstanceNumber();
                }
    }

    void ExpectNoMessages()
    {
        for (const CMessageBoxRequest& box : m_dialogs.Boxes())
            ADD_FAILURE() << box.caption << ": " << box.text;
    }

    std::string m_root;
    CStandinServerProcess m_server;
    CDicomDoc m_document;
    CScriptedDialogs m_dialogs;
    int m_quality = 1;
    BOOL m_compression = FALSE;
};

// Stands in for the master frame: keeps the pixel objects that the frame requests hand over,
// by instance number, full frames and thumbnails apart.
class PixelCatcher
{
public:
    PixelCatcher()
        : m_receiver([this](CPrivateMessage& m) {
            CPixelNotice* notice = nullptr;
            bool thumbnail = m.message == kThumbnailPixelsMessage;
            if (m.message == kFramePixelsMessage || m.message == kThumbnailPixelsMessage) {
                notice = m.Payload<CPixelNotice>();
            } else if (m.message == kNoticeBundleMessage) {
                if (auto* bundle = m.Payload<CNoticeBundle>()) {
                    notice = bundle->pixels.get();
                    thumbnail = bundle->thumbnail;
                }
            }
            if (notice && notice->image && notice->pixels) {
                std::lock_guard<std::mutex> guard(m_mutex);
                CDicomImage*& slot
                    = (thumbnail ? m_thumbnails : m_frames)[notice->image->GetInstanceNumber()];
                notice->pixels->AddRef();
                if (slot)
                    slot->Release();
                slot = notice->pixels;
            }
            return LRESULT(1);
        })
    {
        AppTransfers().m_masterFrameTarget = m_receiver.Target();
    }
    ~PixelCatcher()
    {
        AppTransfers().m_masterFrameTarget = 0;
        for (auto* map : { &m_frames, &m_thumbnails })
            for (auto& [number, pixels] : *map)
                pixels->Release();
    }
    CDicomImage* Frame(int instance) { return Find(m_frames, instance); }
    CDicomImage* Thumbnail(int instance) { return Find(m_thumbnails, instance); }

private:
    CDicomImage* Find(std::map<int, CDicomImage*>& map, int instance)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto it = map.find(instance);
        return it == map.end() ? nullptr : it->second;
    }
    std::mutex m_mutex;
    std::map<int, CDicomImage*> m_frames;
    std::map<int, CDicomImage*> m_thumbnails;
    CMessageReceiver m_receiver;
};

// The frames and thumbnails of the two images of series 7.1.1 that the catcher holds show
// their originals; JPEG carries the top 8 of the 12 bits.
void ExpectReferencedPixels(PixelCatcher& catcher, bool jpeg, int tolerance)
{
    for (int instance : { 1, 2 }) {
        SCOPED_TRACE(instance);
        const std::vector<uint16_t> original = Picture(kWidth, kHeight, 12, instance);
        CDicomImage* frame = catcher.Frame(instance);
        CDicomImage* thumbnail = catcher.Thumbnail(instance);
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(thumbnail, nullptr);
        const std::vector<uint16_t> got = Samples(frame, kWidth * kHeight, !jpeg);
        ASSERT_EQ(got.size(), original.size());
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(
                worst, std::abs(int(got[i]) - (jpeg ? original[i] >> 4 : int(original[i]))));
        EXPECT_LE(worst, tolerance);
        // Thumbnails always travel as the lossless compressed transfer.
        EXPECT_TRUE(Samples(thumbnail, 128 * 128, true) == Reduced(original));
    }
}

// One transfer form of a frame or a thumbnail, and how close its pixels must come.
struct TransferCase {
    const char* name;
    int kind; // 0 raw, 1 JPEG, 2 the compressed transfer
    bool thumbnail;
    int tolerance; // largest difference of a sample; 0: exact
};

const TransferCase kTransferCases[] = {
    { "raw frame", 0, false, 0 },
    { "raw thumbnail", 0, true, 0 },
    { "JPEG frame", 1, false, 12 },
    { "JPEG thumbnail", 1, true, 12 },
    { "kind-2 frame", 2, false, 0 },
    { "kind-2 thumbnail", 2, true, 0 },
};

TEST_F(CTransferServerTest, FramesAndThumbnailsArriveInEachFormThenComeFromTheCache)
{
    StartServer();
    const ImageSpec wide = kImages[2];
    const ImageSpec narrow = kImages[3];
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            m_server.Stop(); // what follows can only come from the cache
        for (const TransferCase& c : kTransferCases) {
            SCOPED_TRACE(
                std::string(c.name) + (pass == 0 ? " from the server" : " from the cache"));
            // JPEG carries 8-bit samples: its case uses the 8-bit image.
            const ImageSpec& spec = c.kind == 1 ? narrow : wide;
            const int width = c.thumbnail ? 128 : kWidth;
            const int height = c.thumbnail ? 128 : kHeight;
            const int pixelCount = width * height;
            const bool twoBytes = spec.bits > 8;
            CDicomImage* pixels = nullptr;
            if (twoBytes) {
                auto* p = new CMonoImage16();
                p->SetGeometry(width, height);
                pixels = p;
            } else {
                auto* p = new CMonoImage8();
                p->SetGeometry(width, height);
                pixels = p;
            }
            const DWORD stored = DWORD(pixelCount) * (twoBytes ? 2 : 1);
            CImageRequest* request = nullptr;
            const std::string uid = Uid(spec);
            if (c.kind == 0)
                request = new CDicomImageRequest(
                    uid.c_str(), nullptr, pixels, stored, stored, 1, c.thumbnail);
            else if (c.kind == 1)
                request = new CImageDataRequest(uid.c_str(), nullptr, pixels, DWORD(pixelCount),
                    DWORD(pixelCount), 1, c.thumbnail);
            else
                request = new CDownloadFrameRequest(uid.c_str(), nullptr, pixels,
                    DWORD(pixelCount) * DWORD(spec.bits) / 8, stored, 1, c.thumbnail, 0);
            EXPECT_TRUE(Run(request));

            std::vector<uint16_t> expected = Picture(kWidth, kHeight, spec.bits, spec.instance);
            if (c.thumbnail)
                expected = Reduced(expected);
            const std::vector<uint16_t> got = Samples(pixels, pixelCount, twoBytes);
            ASSERT_EQ(got.size(), expected.size());
            int worst = 0;
            for (size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
            EXPECT_LE(worst, c.tolerance);
            pixels->Release();
        }
    }
    ExpectNoMessages();
}

TEST_F(CTransferServerTest, StreamedStudyOpensFromOneCompressedAnswerThenFromTheCache)
{
    StartServer();
    AppSettings().m_imageCompressionFallback = TRUE; // the answer comes as an LZS section
    const std::string path = OpenDescriptor("/cases/study.jsp?f=7.1&form=section", "stream.qbs");
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForJobs();
    EXPECT_EQ(Layout(), "7.1:[1:1 1:2 ][2:2 ]");
    ExpectOriginalPixels();

    m_server.Stop();
    m_document.OnCloseDocument();
    ASSERT_EQ(m_document.GetStudyCount(), 0);
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForJobs();
    EXPECT_EQ(Layout(), "7.1:[1:1 1:2 ][2:2 ]");
    ExpectOriginalPixels();
    ExpectNoMessages();
}

// The compressed answer decodes, fed in uneven pieces, to exactly the plain one.
TEST_F(CTransferServerTest, CompressedStreamHoldsThePlainRecords)
{
    StartServer();
    const std::string plain = m_server.Get("/cases/herpa.jsp?f=7.1&bCompr=false");
    const std::string packed = m_server.Get("/cases/herpa.jsp?f=7.1&bCompr=true");
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain[0], 'F');
    ASSERT_EQ(packed.compare(0, 3, "LZS"), 0);
    EXPECT_LT(packed.size(), plain.size());

    struct Collector : CStreamSink {
        void Begin() override { bytes.clear(); }
        BOOL Write(const BYTE* data, DWORD length) override
        {
            bytes.append(reinterpret_cast<const char*>(data), length);
            return TRUE;
        }
        BOOL End() override { return TRUE; }
        std::string bytes;
    } collector;
    CLzsDecoder decoder(&collector);
    decoder.Begin();
    size_t at = 0;
    for (size_t piece = 1; at < packed.size(); piece = piece * 3 % 4099 + 1) {
        const size_t n = std::min(piece, packed.size() - at);
        ASSERT_TRUE(decoder.Write(reinterpret_cast<const BYTE*>(packed.data() + at), DWORD(n)));
        at += n;
    }
    EXPECT_TRUE(decoder.End());
    EXPECT_TRUE(collector.bytes == plain);
}

// The peak of a process's resident bytes; 0 when it cannot be read.
uint64_t PeakResidentBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A long object goes out from its file as it is sent, by the object page and in the plain
// streamed study alike: the server holds a piece of it at a time, never the whole object, so
// its first bytes do not wait for the whole file to be read. The answers hold the file's bytes.
TEST_F(CTransferServerTest, ALongObjectIsSentFromItsFileAsItGoes)
{
    constexpr uint16_t kSide = 512;
    constexpr int kFrames = 192; // 48 MB
    const std::string folder = m_root + "/long";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/long.dcm";
    {
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.12.1");
        ds->putAndInsertString(DCM_SOPInstanceUID, "7.3.1.1");
        ds->putAndInsertString(DCM_StudyInstanceUID, "7.3");
        ds->putAndInsertString(DCM_SeriesInstanceUID, "7.3.1");
        ds->putAndInsertString(DCM_Modality, "XA");
        ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(kFrames).c_str());
        ds->putAndInsertUint16(DCM_Rows, kSide);
        ds->putAndInsertUint16(DCM_Columns, kSide);
        ds->putAndInsertUint16(DCM_BitsAllocated, 8);
        ds->putAndInsertUint16(DCM_BitsStored, 8);
        ds->putAndInsertUint16(DCM_HighBit, 7);
        ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
        std::vector<Uint8> samples(size_t(kSide) * kSide * kFrames);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = Uint8(i * 7 + i / 4096);
        ds->putAndInsertUint8Array(DCM_PixelData, samples.data(), samples.size());
        ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), size_t(kSide) * kSide * kFrames);
    CStandinServerProcess server;
    ASSERT_TRUE(server.Start(folder));
    const uint64_t before = PeakResidentBytes(server.Pid());
    ASSERT_GT(before, 0u);

    // The streamed study's record: 'F', the name's length, the name, the data's length.
    std::string record = "F";
    for (const uint32_t length : { uint32_t(7), uint32_t(bytes.size()) }) {
        for (int i = 0; i < 4; ++i)
            record += char((length >> (8 * i)) & 0xFF);
        if (record.size() == 5)
            record += "7.3.1.1";
    }
    struct Case {
        const char* page;
        std::string head;
    };
    const Case cases[]
        = { { "/cases/dcm.jsp?7.3.1.1", "" }, { "/cases/herpa.jsp?f=7.3&bCompr=false", record } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string answer = server.Get(c.page);
        ASSERT_EQ(answer.size(), c.head.size() + bytes.size());
        EXPECT_TRUE(answer.compare(0, c.head.size(), c.head) == 0);
        EXPECT_TRUE(answer.compare(c.head.size(), bytes.size(), bytes) == 0);
        // A quarter of the object: room for the pieces in flight, not for the object. The
        // thread sanitizer's own memory in the server (built with it too) takes more than the
        // bound while the answer goes out, whatever the server holds: there it says nothing.
#if !defined(__SANITIZE_THREAD__)
        EXPECT_LT(PeakResidentBytes(server.Pid()) - before, bytes.size() / 4);
#endif
    }
}

TEST_F(CTransferServerTest, PlainStreamOpensAsWell)
{
    StartServer();
    AppSettings().m_imageCompressionFallback = FALSE;
    const std::string path = OpenDescriptor("/cases/study.jsp?f=7.1&form=section", "plain.qbs");
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForJobs();
    EXPECT_EQ(Layout(), "7.1:[1:1 1:2 ][2:2 ]");
    ExpectOriginalPixels();
    ExpectNoMessages();
}

TEST_F(CTransferServerTest, StudyOpensOverHttpsOnceTheCertificateIsAccepted)
{
    StartServer({ "--https" });
    for (int i = 0; i < 64; ++i)
        m_dialogs.AnswerDialog(IDOK);
    const std::string path = OpenDescriptor("/cases/study.jsp?f=7.1", "secure.qbs");
    ASSERT_NE(path.empty(), true);
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForJobs();
    EXPECT_GE(m_dialogs.DialogCount(), 1) << "the self-signed certificate was never asked about";
    EXPECT_EQ(Layout(), "7.1:[1:1 1:2 ][2:2 ]");
    ExpectOriginalPixels();
    ExpectNoMessages();
}

TEST_F(CTransferServerTest, RefusedCertificateLoadsNothing)
{
    StartServer({ "--https" });
    const std::string path = OpenDescriptor("/cases/study.jsp?f=7.1", "refused.qbs");
    // Every certificate question is answered "Cancel".
    m_document.OnOpenDocument(path);
    WaitForJobs();
    EXPECT_GE(m_dialogs.DialogCount(), 1);
    for (CDcvStudy* study : m_document.GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            EXPECT_TRUE(group->GetImages().empty());
}

struct ReferencedCase {
    const char* name;
    int compression; // the user's transfer setting: 0 raw, 1 JPEG, 2 the compressed transfer
    int tolerance;
};

// Objects that name their frames by reference: the client fetches every frame and thumbnail
// from the frame page in the form its setting asks for, and again from the cache.
TEST_F(CTransferServerTest, ReferencedFramesArriveInTheFormTheSettingAsksFor)
{
    const ReferencedCase cases[] = { { "raw", 0, 0 }, { "JPEG", 1, 6 }, { "compressed", 2, 0 } };
    StartServer({ "--frames" });
    const int saved = AppModality().m_compressionInForce[0];
    for (const ReferencedCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppModality().m_compressionInForce[0] = c.compression;
        const std::string path
            = OpenDescriptor("/cases/study.jsp?f=7.1", std::string(c.name) + ".qbs");
        PixelCatcher catcher;
        ASSERT_TRUE(m_document.OnOpenDocument(path));
        WaitForJobs();
        EXPECT_EQ(Layout(), "7.1:[1:1 1:2 ][2:2 ]");
        ExpectReferencedPixels(catcher, c.compression == 1, c.tolerance);
        m_document.OnCloseDocument();
    }
    AppModality().m_compressionInForce[0] = saved;
    ExpectNoMessages();
}

// A server that cuts every compressed frame and thumbnail short but sends it as whole: no frame
// or thumbnail counts as whole (a reader would take half a picture for the picture), and the
// failure is told as for a frame that does not decode.
TEST_F(CTransferServerTest, CompressedFramesCutShortButSentAsWholeFail)
{
    const ReferencedCase cases[] = { { "JPEG", 1, 0 }, { "compressed", 2, 0 } };
    StartServer(
        { "--frames", "--faults", "1", "--fault-log", m_root + "/faults.log", "--fault-rates",
            "cut=0,reset=0,500=0,404=0,slow=0,stall=0,expired=0,lock=0,changed=0,truncated=1" });
    const int saved = AppModality().m_compressionInForce[0];
    auto whole = [](CDicomImage* pixels) {
        return pixels->m_progress1 > 0 && pixels->m_progress1 == pixels->m_progress2;
    };
    for (const ReferencedCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppModality().m_compressionInForce[0] = c.compression;
        const size_t boxes = m_dialogs.Boxes().size();
        const std::string path
            = OpenDescriptor("/cases/study.jsp?f=7.1", std::string(c.name) + "-cut.qbs");
        PixelCatcher catcher;
        ASSERT_TRUE(m_document.OnOpenDocument(path));
        WaitForJobs();
        for (int instance : { 1, 2 }) {
            SCOPED_TRACE(instance);
            CDicomImage* frame = catcher.Frame(instance);
            CDicomImage* thumbnail = catcher.Thumbnail(instance);
            ASSERT_NE(frame, nullptr);
            EXPECT_FALSE(whole(frame));
            if (thumbnail) {
                EXPECT_FALSE(whole(thumbnail));
            }
        }
        ASSERT_GT(m_dialogs.Boxes().size(), boxes);
        for (size_t i = boxes; i < m_dialogs.Boxes().size(); ++i)
            EXPECT_EQ(m_dialogs.Boxes()[i].caption, "Image error") << m_dialogs.Boxes()[i].text;
        m_document.OnCloseDocument();
    }
    AppModality().m_compressionInForce[0] = saved;
    std::ifstream log(m_root + "/faults.log");
    const std::string logged(
        (std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find(" truncated "), std::string::npos) << "the server cut no frame";
}

// A streamed study whose objects name their frames by reference: the frames come from the
// server the study file named.
TEST_F(CTransferServerTest, StreamedStudyFetchesReferencedFramesFromItsServer)
{
    StartServer({ "--frames" });
    const int saved = AppModality().m_compressionInForce[0];
    AppModality().m_compressionInForce[0] = 0;
    for (BOOL compressed : { TRUE, FALSE }) {
        SCOPED_TRACE(compressed ? "LZS stream" : "plain stream");
        AppSettings().m_imageCompressionFallback = compressed;
        const std::string path = OpenDescriptor(
            "/cases/study.jsp?f=7.1&form=section", compressed ? "lzs.qbs" : "plain.qbs");
        PixelCatcher catcher;
        ASSERT_TRUE(m_document.OnOpenDocument(path));
        WaitForJobs();
        EXPECT_EQ(Layout(), "7.1:[1:1 1:2 ][2:2 ]");
        ExpectReferencedPixels(catcher, false, 0);
        m_document.OnCloseDocument();
    }
    AppModality().m_compressionInForce[0] = saved;
    ExpectNoMessages();
}

// A refusal as for an expired session, on the object page or on a frame page of one image:
// the user signs on again, the refused page comes under the new session on the same open,
// and the cache then holds complete objects that open without the server.
TEST_F(CTransferServerTest, RefusedPageLoadsUnderTheNewSessionAndStaysComplete)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool frames;
    };
    const Case cases[] = {
        { "object page", { "--refuse", "dcm.jsp?7.1.1.1" }, false },
        { "frame page", { "--frames", "--refuse", "frame.jsp?f=7.1.1.1" }, true },
    };
    const int saved = AppModality().m_compressionInForce[0];
    AppModality().m_compressionInForce[0] = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer(c.options);
        const std::string session = AppSessions().GetSessionId();
        const int dialogs = m_dialogs.DialogCount();
        m_dialogs.AnswerDialog(IDOK); // the sign-on: the stand-in takes any name
        const std::string path = OpenDescriptor("/cases/study.jsp?f=7.1", "refused.qbs");
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "from the server" : "from the cache");
            // Referenced frames are caught as the master frame would take them; whole objects
            // bind their pixels to their images themselves.
            std::optional<PixelCatcher> catcher;
            if (c.frames)
                catcher.emplace();
            ASSERT_TRUE(m_document.OnOpenDocument(path));
            WaitForJobs();
            EXPECT_EQ(Layout(), "7.1:[1:1 1:2 ][2:2 ]");
            if (c.frames)
                ExpectReferencedPixels(*catcher, false, 0);
            else
                ExpectOriginalPixels();
            m_document.OnCloseDocument();
            if (pass == 0) {
                EXPECT_EQ(m_dialogs.DialogCount(), dialogs + 1) << "one sign-on for the refusal";
                EXPECT_NE(AppSessions().GetSessionId(), session);
                m_server.Stop();
            }
        }
        ExpectNoMessages();
        // The next case starts from an empty cache.
        AppJobs().DestroyJobsAndCache();
        std::error_code ignored;
        std::filesystem::remove_all(m_root + "/cache", ignored);
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
    }
    AppModality().m_compressionInForce[0] = saved;
}

// A refusal whose sign-on the user cancels: the image does not come, nothing of it stays in
// the cache as complete, and the study's loads and the cache end at once.
TEST_F(CTransferServerTest, CancelledSignOnAfterARefusalEndsTheLoadsAtOnce)
{
    StartServer({ "--frames", "--refuse", "frame.jsp?f=7.1.1.1" });
    const int saved = AppModality().m_compressionInForce[0];
    AppModality().m_compressionInForce[0] = 0;
    m_dialogs.AnswerDialog(IDCANCEL);
    const std::string path = OpenDescriptor("/cases/study.jsp?f=7.1", "cancelled.qbs");
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForJobs();
    AppModality().m_compressionInForce[0] = saved;
    EXPECT_EQ(m_dialogs.DialogCount(), 1);
    EXPECT_EQ(Layout(), "7.1:[1:1 1:2 ][2:2 ]");

    const auto start = std::chrono::steady_clock::now();
    m_document.OnCloseDocument();
    AppJobs().DestroyJobsAndCache();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
}

// An answer that never comes: the rest of the study loads meanwhile, and the stalled object
// is reported failed once its attempts are spent.
TEST_F(CTransferServerTest, StalledObjectFailsWhileTheRestOfTheStudyLoads)
{
    SetInternetStallSeconds(1);
    StartServer({ "--stall", "dcm.jsp?7.1.1.2", "--stall-seconds", "3" });
    const std::string path = OpenDescriptor("/cases/study.jsp?f=7.1", "stalled.qbs");
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    // The others are filed long before the stalled one gives up.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Layout() != "7.1:[1:1 ][2:2 ]" && std::chrono::steady_clock::now() < limit) {
        CPrivateMessages::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Layout(), "7.1:[1:1 ][2:2 ]");
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    WaitForJobs();
    SetInternetStallSeconds(60);
    EXPECT_EQ(Layout(), "7.1:[1:1 ][2:2 ]");
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].caption.rfind("Internet error [", 0), 0u)
        << m_dialogs.Boxes()[0].caption;
}

// A referenced frame whose answer never comes: the other frames arrive meanwhile (the stalled
// download holds no other download back), the stalled one ends as failed once its attempts are
// spent, and closing the study does not wait for anything.
TEST_F(CTransferServerTest, StalledFrameHoldsNoOtherFrameBackAndFails)
{
    SetInternetStallSeconds(1);
    StartServer({ "--frames", "--stall", "f=7.1.1.1%5f1.raw", "--stall-seconds", "600" });
    const int saved = AppModality().m_compressionInForce[0];
    AppModality().m_compressionInForce[0] = 0;
    const std::string path = OpenDescriptor("/cases/study.jsp?f=7.1", "stalled-frame.qbs");
    PixelCatcher catcher;
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    auto whole = [](CDicomImage* pixels) {
        return pixels && pixels->m_progress1 > 0 && pixels->m_progress1 == pixels->m_progress2;
    };
    // A frame held behind the stalled one would come only after that one failed (which takes
    // some twenty seconds): the other frame must be whole while no failure is told yet.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!whole(catcher.Frame(2)) && m_dialogs.Boxes().empty()
        && std::chrono::steady_clock::now() < limit) {
        CPrivateMessages::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(whole(catcher.Frame(2))) << "a frame waited behind the stalled one";
    EXPECT_TRUE(m_dialogs.Boxes().empty()) << "a frame waited behind the stalled one";
    WaitForJobs();
    AppModality().m_compressionInForce[0] = saved;
    EXPECT_FALSE(whole(catcher.Frame(1)));
    // With a one-second stall timeout a loaded machine may end another slow transfer too:
    // every box is a transfer failure, and the stalled frame's is among them.
    ASSERT_GE(m_dialogs.Boxes().size(), 1u);
    for (const auto& box : m_dialogs.Boxes())
        EXPECT_EQ(box.caption.rfind("Internet error [", 0), 0u) << box.caption;
    SetInternetStallSeconds(60);
}

// Closing a study while one of its frames waits on a quiet server ends at once.
TEST_F(CTransferServerTest, ClosingWhileAFrameStallsEndsAtOnce)
{
    StartServer({ "--frames", "--stall", "f=7.1.1.1%5f1.raw", "--stall-seconds", "600" });
    const int saved = AppModality().m_compressionInForce[0];
    AppModality().m_compressionInForce[0] = 0;
    const std::string path = OpenDescriptor("/cases/study.jsp?f=7.1", "stalled-close.qbs");
    PixelCatcher catcher;
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    // Closed once the other frame is in, or after 20 s: the stalled one is waiting on the
    // server either way. (On a loaded machine the other frame has been seen to wait for the
    // stall timeout; StalledFrameHoldsNoOtherFrameBackAndFails is the test for that.)
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto whole = [](CDicomImage* pixels) {
        return pixels && pixels->m_progress1 > 0 && pixels->m_progress1 == pixels->m_progress2;
    };
    while (!whole(catcher.Frame(2)) && std::chrono::steady_clock::now() < limit) {
        CPrivateMessages::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(whole(catcher.Frame(1)));
    AppModality().m_compressionInForce[0] = saved;
    const auto start = std::chrono::steady_clock::now();
    m_document.OnCloseDocument();
    WaitForJobs();
    // A close that waited on the transfer would take the stall timeout (60 s) at least; the
    // margin below it is for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

} // namespace
