/*
 * Builds answer streams byte by byte, serves them from a scripted HTTP server and checks what
 * CImageStream makes of them: images delivered and loaded, the failure text, the cache entry, the
 * messages to the main frame and the warning boxes. The helpers nest: MakeDicom gives a file,
 * Record frames it with a name and lengths, and Compress packs framed records into a compressed
 * section. The fixture points the application-wide scheduler and frame target at its own objects,
 * so both must be set before a stream starts. The stream works in a scheduler job while the test
 * thread pumps private messages until that job is gone.
 */
#include "data/ImageStream.h"

#include "app/AppJobs.h"
#include "app/AppSessions.h"
#include "app/AppTransfers.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "server/CacheTestSupport.h"
#include "server/ImageNotices.h"
#include "server/JobScheduler.h"
#include "server/ServerClient.h"
#include "support/ScriptedHttpServer.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

// One small CT image as the bytes of a DICOM file.
std::string MakeDicom(int number)
{
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    const std::string uid = "1.2.826.0.1.3680043.9.7.1." + std::to_string(number);
    d->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    d->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
    d->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.9.7.100");
    d->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.9.7.200");
    d->putAndInsertString(DCM_Modality, "CT");
    d->putAndInsertString(DCM_InstanceNumber, std::to_string(number).c_str());
    d->putAndInsertUint16(DCM_Rows, 16);
    d->putAndInsertUint16(DCM_Columns, 16);
    d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    d->putAndInsertUint16(DCM_BitsAllocated, 16);
    d->putAndInsertUint16(DCM_BitsStored, 12);
    d->putAndInsertUint16(DCM_HighBit, 11);
    d->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint16> pixels(256);
    // The image number shifts the ramp by 100, so every image has its own pixels. The mask keeps
    // values within the 12 stored bits: in image 3 the last pixel is 255 * 13 + 300 = 3615.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = Uint16((i * 13 + number * 100) & 0xfff);
    d->putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
    // The process id and image number in the name keep test processes running side by side from
    // overwriting each other's file.
    const std::string path
        = std::string(std::getenv("QUORBEX_HOME") ? std::getenv("QUORBEX_HOME") : "/tmp")
        + "/stream-" + std::to_string(getpid()) + "-" + std::to_string(number) + ".dcm";
    // Saving to disk and reading back yields a complete file, meta header included, where the
    // dataset alone would lack it.
    file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::remove(path.c_str());
    return bytes.str();
}

// Low byte first: Dword(4) is 04 00 00 00. The braces build the string from single characters, so
// zero bytes stay in it instead of ending it.
std::string Dword(uint32_t v)
{
    return std::string { char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
        char(v >> 24) };
}
// Low byte first, and negative values come out as two's complement: Word(-64) is C0 FF.
std::string Word(int v)
{
    return std::string { char(v & 0xff), char((v >> 8) & 0xff) };
}
// Both lengths count bytes, and the data length stands after the name, so a reader must take the
// name before it knows how much data follows.
std::string Record(const std::string& name, const std::string& data)
{
    return "F" + Dword(uint32_t(name.size())) + name + Dword(uint32_t(data.size())) + data;
}
// Literal runs, and each repeat of the 64 bytes before as a back-reference.
std::string Compress(const std::string& plain)
{
    std::string s = "LZS" + Word(32768);
    size_t i = 0;
    while (i < plain.size()) {
        // The first test keeps i - 64 from wrapping below zero, the second allows only whole
        // blocks of 64, so a shorter tail goes out as a literal run.
        if (i >= 64 && i + 64 <= plain.size() && plain.compare(i, 64, plain, i - 64, 64) == 0) {
            s += Word(64) + Word(64);
            i += 64;
            continue;
        }
        const std::string run = plain.substr(i, 64);
        // The sign tells the two kinds of token apart: a negative count is followed by that many
        // literal bytes, while a back-reference is two positive words. A last run of 10 bytes
        // starts with Word(-10).
        s += Word(-int(run.size())) + run;
        i += run.size();
    }
    return s;
}

class CImageStreamTest : public cachetest::CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        CPrivateMessages::SetGuiThread();
        Start();
        AppJobs().m_pStartScheduler.reset(new CJobScheduler("StartScheduler", 1, 1, 410));
        AppSessions().SetSessionId("");
        AppSessions().ServerClient().rangeDisabled = false;
        AppTransfers().m_masterFrameTarget = m_frame.Target();
        ASSERT_TRUE(server.Start());
    }
    // The frame target is cleared because m_frame dies with the fixture, while the
    // application-wide setting outlives it and would point to a dead receiver in the next test.
    void TearDown() override
    {
        server.Stop();
        AppTransfers().m_masterFrameTarget = 0;
        AppJobs().m_pStartScheduler.reset();
        CacheFolderTest::TearDown();
    }

    std::string Address() const { return server.BaseUrl() + "/cases/herpa.jsp?f=study7&p=1"; }

    void ServeStream(const std::string& body)
    {
        // The handler keeps its own share of the body, so it can answer any number of requests
        // after this method has returned.
        auto data = std::make_shared<const std::string>(body);
        server.SetHandler([data](const RecordedRequest&) {
            ScriptedAnswer a;
            a.body = data;
            return a;
        });
    }

    struct Outcome {
        int delivered;
        int loaded;
        std::string failure;
        // Whether the cache holds an entry under the stream's full address, looked up after Open
        // has released the stream.
        bool cached;
    };

    // Opens the stream and serves the private messages until the stream is gone.
    Outcome Open(int expected)
    {
        auto* stream = new CImageStream(nullptr, expected, 0);
        stream->AddRef();
        stream->Start(Address().c_str());
        // The stream's work runs in its job: once the job is gone (the count is atomic),
        // whatever it wrote is visible here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Pumping here lets messages be served while the job still runs. The deadline turns a
        // stuck job into a failed expectation instead of an endless test.
        while (AppJobs().m_pStartScheduler->GetJobCount()
            && std::chrono::steady_clock::now() < deadline) {
            CPrivateMessages::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_NE(stream->m_finishCount.load(), 0u) << "the stream never finished";
        // The job may have posted more messages between the last pump in the loop and its end.
        CPrivateMessages::Pump();
        Outcome outcome { stream->GetDeliveredCount(), stream->GetLoadedCount(),
            stream->GetFailure(), false };
        // Copied before the release, since the stream may be gone afterwards.
        const std::string full = stream->GetFullAddress();
        stream->Release();
        outcome.cached = Read(full).has_value();
        return outcome;
    }

    // Returns how many messages of this kind came and adds their wParam values to total, which the
    // caller must have set to zero.
    int Count(UINT message, WPARAM* total = nullptr)
    {
        int n = 0;
        for (auto& m : m_messages)
            if (m.first == message) {
                ++n;
                if (total)
                    *total += m.second;
            }
        return n;
    }

    ScriptedHttpServer server;
    CScriptedDialogs dialogs;
    std::vector<std::pair<UINT, WPARAM>> m_messages;
    // Declared after m_messages, so the list it writes to is built before it and destroyed after
    // it.
    CMessageReceiver m_frame { [this](CPrivateMessage& m) {
        m_messages.emplace_back(m.message, m.wParam);
        return LRESULT(1);
    } };
};

} // namespace

TEST_F(CImageStreamTest, ThreeImagesArriveThenComeFromTheCache)
{
    const std::string plain = Record("img1", MakeDicom(1)) + Record("img2", MakeDicom(2))
        + Record("img3", MakeDicom(3));
    // The count section announces three images and has a data length of zero; the compressed
    // section follows directly.
    ServeStream("T" + Word(3) + Dword(0) + Compress(plain));

    Outcome first = Open(0);
    EXPECT_EQ(first.delivered, 3);
    EXPECT_EQ(first.loaded, 3);
    EXPECT_EQ(first.failure, "");
    EXPECT_TRUE(first.cached);
    ASSERT_EQ(server.RequestCount(), 1u);
    const std::string target = server.Requests()[0].target;
    EXPECT_NE(
        target.find("/cases/herpa.jsp?f=study7&p=1&bCompr=false&bThumb=true"), std::string::npos)
        << target;
    WPARAM announced = 0, finished = 0;
    Count(kItemsAnnouncedMessage, &announced);
    Count(kItemFinishedMessage, &finished);
    // The wParam values add up to one more than the three images, and as many finish messages
    // arrive.
    EXPECT_EQ(announced, 1u + 3u);
    EXPECT_EQ(Count(kItemFinishedMessage), 4);
    EXPECT_TRUE(dialogs.Boxes().empty());

    // With the server stopped, the second run can get its images only from the cache, and the
    // request count must stay at one.
    server.Stop();
    m_messages.clear();
    Outcome second = Open(0);
    EXPECT_EQ(second.delivered, 3);
    EXPECT_EQ(second.loaded, 3);
    EXPECT_EQ(second.failure, "");
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(CImageStreamTest, BrokenStreamsFailWithoutBeingCached)
{
    const std::string one = Record("img1", MakeDicom(1));
    const std::string two = MakeDicom(2);
    struct Case {
        const char* what;
        std::string body;
        int delivered;
    };
    // Only the first case has a whole record before the damage, so one image still gets through.
    // The last two put a valid record after the bad section, which shows that reading stops there
    // instead of skipping ahead.
    const Case cases[] = {
        { "record longer than the answer",
            one + "F" + Dword(4) + "img2" + Dword(uint32_t(two.size() + 5000)) + two, 1 },
        { "back-reference before the start of the compressed section",
            "LZS" + Word(512) + Word(4) + Word(1), 0 },
        { "unknown section selector", "Q" + one, 0 },
        { "count section carrying data", "T" + Word(1) + Dword(3) + "abc" + Dword(1) + "x" + one,
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServeStream(c.body);
        const size_t boxesBefore = dialogs.Boxes().size();
        // Expecting one image more than can arrive leaves exactly one missing, hence a single
        // warning box for each case.
        Outcome outcome = Open(c.delivered + 1);
        EXPECT_EQ(outcome.delivered, c.delivered);
        EXPECT_NE(outcome.failure, "");
        // All cases use the same address, so an entry left by one would let the next be answered
        // without its own body.
        EXPECT_FALSE(outcome.cached);
        // The images that never came are reported missing.
        ASSERT_EQ(dialogs.Boxes().size(), boxesBefore + 1);
        EXPECT_EQ(dialogs.Boxes().back().caption, "Warning");
    }
}

TEST_F(CImageStreamTest, AddressThatAlreadyCarriesTheSuffixIsSentUnchanged)
{
    ServeStream(Record("img1", MakeDicom(1)));
    auto* stream = new CImageStream(nullptr, 0, 0);
    const std::string address = server.BaseUrl() + "/cases/herpa.jsp?f=s&bCompr=false&bThumb=true";
    stream->Start(address.c_str());
    EXPECT_EQ(stream->GetFullAddress(), address);
    // The value ends at the next ampersand, and an address without the parameter gives an empty
    // string.
    EXPECT_EQ(CImageStream::GetFileParameter(address), "s");
    EXPECT_EQ(CImageStream::GetFileParameter("http://h/cache/x"), "");
    stream->AddRef();
    // The job must be over before TearDown takes away the server and the scheduler.
    while (AppJobs().m_pStartScheduler->GetJobCount()) {
        CPrivateMessages::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stream->Release();
}
