// The study descriptor parser: header values, study sections, the report modes, the body forms
// and the file-list form, seen through the jobs a parse queues and the values it sets.
#include "data/StudyDescriptor.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppModes.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/ImageLoadJob.h"
#include "data/ImageLoadTask.h"
#include "data/ImageStream.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"

#include "server/ImageNotices.h"

#include "platform/PrivateMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Feeds descriptor texts to ParseStudyDescriptor and judges each parse by its result code, by the
// load jobs it queues and by the values it sets in the application's shared objects. A sink takes
// each job in place of the scheduler, copies what the tests compare into a QueuedJob and deletes
// it, so no address is ever loaded. The shared objects outlive a single test and some of their
// values build up from parse to parse. SetUp therefore resets them before each test, and tests
// that parse several times clear the jobs, and where needed the counters and session names,
// between parses.
struct QueuedJob {
    std::string address;
    LONG priority = 0;
    LONG kind = 0;
    int loadKind = 0;
    bool stream = false;
    std::string host;
};

class CStudyDescriptorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be in place before the first parse. The sink owns each job it receives and holds
        // this fixture's pointer, so TearDown has to take it out again before the fixture goes.
        SetStudyJobSink([this](CImageLoadJob* job) {
            CImageLoadTask* task = job->GetTask();
            // The values are copied out because neither the job nor its task can be read after the
            // delete below.
            QueuedJob seen;
            seen.address = job->GetAddress();
            seen.priority = job->GetPriority();
            seen.kind = job->GetKind();
            seen.loadKind = task->GetLoadKind();
            // Tells a stream load, queued for a "StudyURL" section, from the plain image load of a
            // listed address.
            seen.stream = dynamic_cast<CImageStream*>(task) != nullptr;
            seen.host = task->m_host;
            m_jobs.push_back(seen);
            delete job; // never run: the job ends the task
        });
        // A study key still recorded from an earlier test would make the parser skip that study's
        // section and queue nothing.
        AppSessions().ClearSessionNames();
        // Parses add to this counter, and the tests compare it with absolute totals.
        AppStudyDoc().m_expectedLoadImages = 0;
        AppModes().m_transcriptionMode = FALSE;
        AppModes().m_dictationMode = FALSE;
        AppModes().m_reportEditor = FALSE;
        AppModes().m_closing = FALSE;
        AppModes().m_stopRequested = FALSE;
    }

    void TearDown() override
    {
        // Goes first, so that nothing done during the cleanup can reach m_jobs through the sink.
        SetStudyJobSink(nullptr);
        AppSessions().ClearSessionNames();
        m_document.DeleteContentsForTest();
    }

    // The header every valid descriptor needs, plus what the test adds.
    static std::string Descriptor(const std::string& rest)
    {
        // The first three values are the ones a parse refuses to do without. With an empty rest
        // the headers are complete but there is nothing to open, which gives result 1.
        return "#FrameRequest: /cases/frame.jsp?f=\n#SessionID: S1\n#Compression: j2k\n"
               "#Host: file:///studies\n"
            + rest;
    }

    // Pass 0 is the user's own study, which counts progress. The last argument, FALSE, selects the
    // descriptor form; TRUE would read the text as a file list.
    int Parse(const std::string& text, int pass = 0)
    {
        return ParseStudyDescriptor(text.c_str(), &m_document, pass, FALSE);
    }

    // Keeps the order of queueing, so comparing with a list also checks that loads are asked for
    // in descriptor order.
    std::vector<std::string> Addresses() const
    {
        std::vector<std::string> result;
        for (const QueuedJob& job : m_jobs)
            result.push_back(job.address);
        return result;
    }

    struct Document : CDicomDoc {
        void DeleteContentsForTest()
        {
            // The contents are deleted while this document stands as the application's study
            // document, and the earlier pointer is put back afterwards. If that pointer was this
            // document itself, null is stored instead, so the application keeps no pointer to a
            // document that ends with the test.
            CDicomDoc* previous = AppDocument().m_pStudyDoc;
            AppDocument().m_pStudyDoc = this;
            DeleteContents();
            AppDocument().m_pStudyDoc = previous == this ? nullptr : previous;
        }
    };

    Document m_document;
    std::vector<QueuedJob> m_jobs;
    CScriptedDialogs m_dialogs;
};

TEST(CStudyDescriptorKeyTest, KeyFromAddress)
{
    // The key is the value of "f", in either case, up to the next "&": "?a=1&f=9&b=2" gives "9".
    // Without an "f", "?a=1&b=2" gives its last parameter whole, "b=2". An address with no "?" is
    // its own key, while an empty query or an empty "f" gives an empty key.
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        { "file:///h/cases/x.jsp?f=123&t=1", "123" },
        { "file:///h/cases/x.jsp?F=abc", "abc" },
        { "file:///h/cases/x.jsp?a=1&b=2", "b=2" },
        { "file:///h/cases/x.jsp?a=1&f=9&b=2", "9" },
        { "file:///h/cases/study7", "file:///h/cases/study7" },
        { "http://h/x?", "" },
        { "http://h/x?f=", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(StudyKeyFromUrl(c.address), c.key) << c.address;
}

TEST_F(CStudyDescriptorTest, RequiredHeaderValues)
{
    const struct {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        { "complete", Descriptor("a.dcm\n"), 0 },
        { "no frame request", "#SessionID: S\n#Compression: j2k\na.dcm\n", 1 },
        { "empty frame request", "#FrameRequest:\n#SessionID: S\n#Compression: j2k\na.dcm\n", 1 },
        { "no session id", "#FrameRequest: /f?f=\n#Compression: j2k\na.dcm\n", 1 },
        { "no compression", "#FrameRequest: /f?f=\n#SessionID: S\na.dcm\n", 2 },
        { "any compression",
            "#FrameRequest: /f?f=\n#SessionID: S\n#Compression: ???\n"
            "#Host: file:///s\na.dcm\n",
            0 },
        { "blank before colon", "#FrameRequest: /f?f=\n#SessionID : S\n#Compression: j2k\na\n", 1 },
        { "blanks after hash",
            "#  FrameRequest:/f?f=\n\t#SessionID:\tS\n#Compression: j\n"
            "#Host: file:///s\na\n",
            0 },
        { "keys are case-sensitive", "#framerequest: /f?f=\n#SessionID: S\n#Compression: j\na\n",
            1 },
        { "nothing to open", Descriptor(""), 1 },
        { "empty text", "", 1 },
    };
    for (const auto& c : cases) {
        m_jobs.clear();
        EXPECT_EQ(Parse(c.text), c.result) << c.name;
        // A refused descriptor must be refused whole: its "a.dcm" line may not have been queued
        // before the fault was found.
        if (c.result != 0) {
            EXPECT_TRUE(m_jobs.empty()) << c.name;
        }
    }
}

TEST_F(CStudyDescriptorTest, SessionValuesAndCarriageReturns)
{
    const std::string text = "#FrameRequest: /cases/f.jsp?f=\r\n#SessionID: S9\r\n"
                             "#UserName: reader \r\n#Compression: j2k\r\n#Host: file:///s\r\n"
                             "#MultiPart: Yes\r\n#ViewSessionID: V1\r\n"
                             "#ThisURL: http://h/this\r\n#NextURL: http://h/next\r\n"
                             "#PrevURL: http://h/prev\r\nfile:///h/cases/a.dcm\r\n";
    ASSERT_EQ(Parse(text), 0);
    EXPECT_EQ(AppTransfers().m_framePage, "/cases/f.jsp?f=");
    EXPECT_EQ(AppSessions().GetSessionId(), "S9");
    EXPECT_EQ(AppStudyDoc().m_compression, "j2k");
    EXPECT_EQ(AppSessions().GetViewSessionId(), "V1");
    EXPECT_TRUE(AppStudyDoc().m_multiPart);
    EXPECT_EQ(AppStudyDoc().m_thisUrl, "http://h/this");
    EXPECT_EQ(AppStudyDoc().m_nextUrl, "http://h/next");
    EXPECT_EQ(AppStudyDoc().m_prevUrl, "http://h/prev");
    EXPECT_EQ(Addresses(), std::vector<std::string> { "file:///h/cases/a.dcm" });
    // The document keeps the text exactly as received, carriage returns included, although the
    // values above were read without them.
    EXPECT_EQ(m_document.GetDescriptorText(), text);

    // Only "Yes" as written turns multipart on; a failed parse empties the study addresses.
    ASSERT_EQ(Parse(Descriptor("#MultiPart: yes\na\n")), 0);
    EXPECT_FALSE(AppStudyDoc().m_multiPart);
    EXPECT_TRUE(AppStudyDoc().m_thisUrl.empty());
    // Set by hand so that the check below sees the failed parse empty it, not a value that was
    // empty already. The failing text's own "ThisURL" must not remain either.
    AppStudyDoc().SetNextUrl("http://h/left");
    EXPECT_EQ(Parse("#FrameRequest: /f\n#ThisURL: http://h/x\n"), 1);
    EXPECT_TRUE(AppStudyDoc().m_nextUrl.empty());
    EXPECT_TRUE(AppStudyDoc().m_thisUrl.empty());
}

TEST_F(CStudyDescriptorTest, AddressListTakesEachNonEmptyLine)
{
    // Three addresses come out of seven lines after the header: text from "#" on is cut, blanks
    // around an address are trimmed, lines left empty are passed over, and the last line counts
    // without a line end.
    ASSERT_EQ(Parse(Descriptor("file:///h/cases/a.dcm # note\n# only a comment\n\n"
                               "  file:///h/cases/b.dcm  \n#\nfile:///h/cases/c.dcm")),
        0);
    EXPECT_EQ(Addresses(),
        (std::vector<std::string> {
            "file:///h/cases/a.dcm", "file:///h/cases/b.dcm", "file:///h/cases/c.dcm" }));
    EXPECT_EQ(AppStudyDoc().m_expectedLoadImages, 3);
    for (const QueuedJob& job : m_jobs) {
        EXPECT_EQ(job.priority, 441);
        EXPECT_EQ(job.loadKind, 0);
        EXPECT_FALSE(job.stream);
        // The task's host stays empty although the descriptor has a "#Host" line.
        EXPECT_EQ(job.host, "");
    }
}

TEST_F(CStudyDescriptorTest, PrefetchPassesQueueBackgroundLoads)
{
    // A prefetch pass has no document to fill, so null is accepted here. The pass number comes
    // back as the task's load kind, and the priority is lower in number than the 441 of the user's
    // own study.
    ASSERT_EQ(
        ParseStudyDescriptor(Descriptor("file:///h/cases/a.dcm\n").c_str(), nullptr, 2, FALSE), 0);
    ASSERT_EQ(m_jobs.size(), 1u);
    EXPECT_EQ(m_jobs[0].priority, 271);
    EXPECT_EQ(m_jobs[0].kind, 1);
    EXPECT_EQ(m_jobs[0].loadKind, 2);
    EXPECT_EQ(AppStudyDoc().m_expectedLoadImages, 0); // no progress outside the user's study
}

TEST_F(CStudyDescriptorTest, VersionList)
{
    // Versions 0.9 to 1.1 are accepted. A later, unreadable or absent number refuses the
    // descriptor, and so does text stuck to the colon, as in "Protocol-Version:x 1.0".
    const struct {
        const char* firstLine;
        int result;
    } versions[] = {
        { "Protocol-Version: 0.9", 0 },
        { "Protocol-Version: 1.0", 0 },
        { "Protocol-Version: 1.1", 0 },
        { "Protocol-Version: 1.2", 1 },
        { "Protocol-Version: 2.0", 1 },
        { "Protocol-Version: x.y", 1 },
        { "Protocol-Version:", 1 },
        { "Protocol-Version:x 1.0", 1 },
    };
    for (const auto& v : versions) {
        m_jobs.clear();
        // Of the five lines after the version, two give a load: other names are ignored, a
        // "Dicom-URL" without a value adds nothing, and " extra" after the address is dropped. The
        // same addresses are queued again in each accepted round although the session names are
        // not cleared.
        const std::string body = std::string(v.firstLine)
            + "\nDicom-URL: file:///h/cases/1.dcm\nPutreport-URL: http://h/r\n"
              "Other: http://h/o\nDicom-URL:\nDicom-URL: file:///h/cases/2.dcm extra\n";
        EXPECT_EQ(Parse(Descriptor(body)), v.result) << v.firstLine;
        if (v.result == 0)
            EXPECT_EQ(Addresses(),
                (std::vector<std::string> { "file:///h/cases/1.dcm", "file:///h/cases/2.dcm" }));
        else
            EXPECT_TRUE(m_jobs.empty()) << v.firstLine;
    }
    // The parser itself shows nothing: the document reports a refused descriptor once.
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

TEST_F(CStudyDescriptorTest, StudySections)
{
    // A "PackedNo" belongs to the address line before it. The 7 therefore goes with the dropped
    // "Packed" address P and is missing from the total below.
    const std::string text
        = Descriptor("#StudyURL: file:///h/cases/stream.jsp?f=A&x=1\n#PackedNo: 5\n"
                     "#Packed: file:///h/cases/stream.jsp?f=P\n#PackedNo: 7\n"
                     "#StudyURL: file:///h/cases/stream.jsp?f=B\n#PackedNo: x\n"
                     "#StudyURL: file:///h/cases/stream.jsp?f=C\n");
    ASSERT_EQ(Parse(text), 0);
    // A "StudyURL" further on wins over a "Packed" line before it.
    EXPECT_EQ(Addresses(),
        (std::vector<std::string> { "file:///h/cases/stream.jsp?f=A&x=1",
            "file:///h/cases/stream.jsp?f=B", "file:///h/cases/stream.jsp?f=C" }));
    for (const QueuedJob& job : m_jobs) {
        EXPECT_TRUE(job.stream);
        EXPECT_EQ(job.priority, 441);
    }
    // 5 + 0 (not a number) + 1 (absent).
    EXPECT_EQ(AppStudyDoc().m_expectedLoadImages, 6);
    EXPECT_TRUE(AppSessions().FindSessionName("A"));
    EXPECT_TRUE(AppSessions().FindSessionName("C"));

    // The same study again is skipped: no request, no progress.
    m_jobs.clear();
    AppStudyDoc().m_expectedLoadImages = 0;
    // The address differs from the first one for A, yet the study is skipped: studies are
    // recognised by the key in "f", not by the whole address.
    ASSERT_EQ(Parse(Descriptor("#StudyURL: file:///h/cases/s.jsp?f=A\n#PackedNo: 5\n")), 0);
    EXPECT_TRUE(m_jobs.empty());
    EXPECT_EQ(AppStudyDoc().m_expectedLoadImages, 0);
}

TEST_F(CStudyDescriptorTest, StudyUrlWinsOverReportAddress)
{
    // With a "StudyURL" present the report address neither switches a mode on nor opens a study in
    // the document; only the stream load is queued.
    ASSERT_EQ(Parse(Descriptor("#EditReportURL: file:///h/cases/r.jsp?f=R\n"
                               "#StudyURL: file:///h/cases/s.jsp?f=S\n")),
        0);
    EXPECT_FALSE(AppModes().m_transcriptionMode);
    EXPECT_EQ(m_document.GetStudyCount(), 0);
    ASSERT_EQ(m_jobs.size(), 1u);
    EXPECT_TRUE(m_jobs[0].stream);
}

TEST_F(CStudyDescriptorTest, ReportModes)
{
    // "Dictate" wins over "EditReportURL". With "TranscribeURL" and "EditReportURL" together the
    // editor is on and "Final" stays within reach, while "EditReportURL" alone takes it away.
    const struct {
        const char* name;
        const char* headers;
        BOOL transcription;
        BOOL dictation;
        BOOL editor;
        BOOL approve; // "Final" within reach
    } cases[] = {
        { "report editor", "#EditReportURL: file:///h/cases/r.jsp?f=K1\n", TRUE, FALSE, TRUE,
            FALSE },
        { "both report addresses",
            "#TranscribeURL: file:///h/cases/t.jsp?f=K1\n#EditReportURL: "
            "file:///h/cases/r.jsp?f=K1\n",
            TRUE, FALSE, TRUE, TRUE },
        { "transcription", "#TranscribeURL: file:///h/cases/t.jsp?f=K1\n", TRUE, FALSE, FALSE,
            TRUE },
        { "dictation",
            "#Dictate: file:///h/cases/d.jsp?f=K1\n"
            "#EditReportURL: file:///h/cases/r.jsp?f=K1\n",
            FALSE, TRUE, FALSE, FALSE },
    };
    // The modes need their cards, which the running program always has.
    ASSERT_NE(AppCards().CreateCards(), nullptr);
    // The master frame hears at once that the study (its report) is there: no image will say so.
    int updates = 0;
    CMessageReceiver frame([&](CPrivateMessage& m) -> LRESULT {
        // Counts only messages that carry no image information, the form that announces a study
        // without an image.
        if (m.message == kImageArrivedMessage && !m.Payload<CCompressionInfo>())
            ++updates;
        return 0;
    });
    const unsigned long long savedFrame = AppTransfers().m_masterFrameTarget;
    AppTransfers().m_masterFrameTarget = frame.Target();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updates = 0;
        m_jobs.clear();
        // Each case uses the key K1, so both the recorded name and the opened study must go, or
        // the parse would find the study open and return 1.
        AppSessions().ClearSessionNames();
        m_document.DeleteContentsForTest();
        AppModes().m_transcriptionMode = FALSE;
        AppModes().m_dictationMode = FALSE;
        AppModes().m_reportEditor = FALSE;
        // Starts at the opposite of the expected value, so the check passes only if the parse set
        // it.
        AppReports().m_approveAllowed = !c.approve;
        const std::string text = Descriptor(std::string(c.headers)
            + "#Packed: file:///h/cases/p.jsp?f=P\n#PatientsName: Doe^J\n#StudyDate: 20240101\n"
              "#Modality: CT\n");
        ASSERT_EQ(Parse(text), 0);
        // The message is posted, not called directly: the count stays 0 until the queue is served.
        CPrivateMessages::Pump();
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(AppModes().m_transcriptionMode, c.transcription);
        EXPECT_EQ(AppModes().m_dictationMode, c.dictation);
        // The editor flag is compared only in transcription mode; the dictation case leaves it
        // unchecked.
        if (c.transcription) {
            EXPECT_EQ(AppModes().m_reportEditor, c.editor);
        }
        EXPECT_EQ(AppReports().m_approveAllowed, c.approve);
        EXPECT_EQ(AppStudyDoc().m_selectedModality, "CT");
        EXPECT_TRUE(m_jobs.empty()); // the packed address is dropped
        ASSERT_EQ(m_document.GetStudyCount(), 1);
        EXPECT_EQ(m_document.GetStudies()[0]->GetStudyKey(), "K1");
        EXPECT_EQ(m_document.GetStudies()[0]->GetScheme(), "file");

        // A second descriptor for the same study finds it opened: nothing more.
        EXPECT_EQ(Parse(text), 1);
        EXPECT_EQ(m_document.GetStudyCount(), 1);
    }
    // The receiver is local to this test, so the application must not keep its target.
    AppTransfers().m_masterFrameTarget = savedFrame;
    AppCards().SetCurrentCardPanel(0, FALSE);
    AppCards().DestroyCards();
    AppModes().m_transcriptionMode = FALSE;
    AppModes().m_dictationMode = FALSE;
    // SetUp does not reset this one, and the last case leaves it FALSE.
    AppReports().m_approveAllowed = TRUE;
}

TEST_F(CStudyDescriptorTest, ReportModeStillReadsTheBody)
{
    // Unlike a "StudyURL", a plain address in the body does not displace the report address: the
    // report's study is opened and the image is queued as well.
    ASSERT_EQ(Parse(Descriptor("#EditReportURL: file:///h/cases/r.jsp?f=K2\n"
                               "file:///h/cases/a.dcm\n")),
        0);
    EXPECT_EQ(m_document.GetStudyCount(), 1);
    EXPECT_EQ(Addresses(), std::vector<std::string> { "file:///h/cases/a.dcm" });
    // The body forms leave the report modes.
    EXPECT_FALSE(AppModes().m_transcriptionMode);
}

TEST_F(CStudyDescriptorTest, MalformedTextsNeverCrash)
{
    // A 1 MB line, thousands of sections, NUL bytes and stray characters.
    std::string longLine(1 << 20, 'x');
    // The long text stands once as a header value and once as an address. Only the second gives a
    // job, and its 1,048,576 characters must arrive uncut.
    EXPECT_EQ(Parse(Descriptor("#Radiologists: " + longLine + "\n" + longLine + "\n")), 0);
    ASSERT_EQ(m_jobs.size(), 1u);
    EXPECT_EQ(m_jobs[0].address.size(), longLine.size());

    m_jobs.clear();
    // The long address above was counted as one expected image.
    AppStudyDoc().m_expectedLoadImages = 0;
    std::string sections;
    // Each section has its own key, so none is skipped as a repeat: 3000 sections of 2 images make
    // the 6000 expected below.
    for (int i = 0; i < 3000; ++i)
        sections += "#StudyURL: file:///h/cases/s.jsp?f=" + std::to_string(i) + "\n#PackedNo: 2\n";
    EXPECT_EQ(Parse(Descriptor(sections)), 0);
    EXPECT_EQ(m_jobs.size(), 3000u);
    EXPECT_EQ(AppStudyDoc().m_expectedLoadImages, 6000);

    m_jobs.clear();
    // The text is handed over as a C string and so ends at the NUL; the second address is never
    // seen. The NUL is added as a separate string because a literal holding it would be cut there.
    const std::string withNul
        = Descriptor("file:///h/cases/a.dcm\n") + std::string(1, '\0') + "file:///h/cases/b.dcm\n";
    EXPECT_EQ(ParseStudyDescriptor(withNul.c_str(), &m_document, 0, FALSE), 0);
    EXPECT_EQ(Addresses(), std::vector<std::string> { "file:///h/cases/a.dcm" });

    const char* odd[] = { "#", "#:", "#StudyURL:", "#StudyURL: \n#PackedNo", "\n\n\n\r\r",
        "#FrameRequest: f\n#SessionID: s\n#Compression: c\n#Host: file:///s\n"
        "Protocol-Version: 1.0 \nDicom-URL:" };
    // Only the range of the result is checked, since these texts are here to show that the parser
    // comes to an end on them.
    for (const char* text : odd)
        EXPECT_LE(ParseStudyDescriptor(text, &m_document, 0, FALSE), 2) << text;
    EXPECT_EQ(ParseStudyDescriptor(nullptr, &m_document, 0, FALSE), 1);
}

TEST_F(CStudyDescriptorTest, FileListForm)
{
    std::string folder = Folders::ProgramFolder() + "/";
    // Here an empty line between names is an entry of its own and gives the bare program folder,
    // unlike in a descriptor's address list. A line end after the last name adds no entry, and
    // backslashes become slashes. An empty text succeeds with no jobs, where the descriptor form
    // returns 1.
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        { "a\n\nb", { "a", "", "b" } },
        { "a\nb", { "a", "b" } },
        { "a\nb\n", { "a", "b" } },
        { "dir\\x.dcm\n", { "dir/x.dcm" } },
        { "", {} },
    };
    for (const auto& c : cases) {
        m_jobs.clear();
        // Left-over values, so that the checks below see the file-list form empty them; such a
        // list has no headers to replace them.
        AppSessions().SetSessionId("old");
        AppStudyDoc().SetThisUrl("http://h/this");
        ASSERT_EQ(ParseStudyDescriptor(c.text, &m_document, 0, TRUE), 0) << c.text;
        std::vector<std::string> expected;
        for (const std::string& name : c.names)
            expected.push_back("file://" + folder + name);
        EXPECT_EQ(Addresses(), expected) << c.text;
        EXPECT_TRUE(AppSessions().GetSessionId().empty());
        EXPECT_TRUE(AppStudyDoc().m_thisUrl.empty());
    }
}

TEST_F(CStudyDescriptorTest, ReadsAWholeFile)
{
    const std::string text = Descriptor("file:///h/cases/a.dcm\n");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    // The file position is still at the end after the write, so finding the address shows that the
    // reader goes back to the start by itself. It leaves the file open: closing it is the caller's
    // task.
    EXPECT_EQ(ReadStudyDescriptor(file, &m_document, 0), 0);
    std::fclose(file);
    EXPECT_EQ(Addresses(), std::vector<std::string> { "file:///h/cases/a.dcm" });
    EXPECT_EQ(ReadStudyDescriptor(nullptr, &m_document, 0), 1);
}

} // namespace
