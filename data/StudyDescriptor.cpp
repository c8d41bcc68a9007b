#include "data/StudyDescriptor.h"

#include "base/StateText.h"
#include "base/TextCompare.h"
#include "base/TextScan.h"
#include "data/DcvStudy.h"
#include "data/DicomDirStudies.h"
#include "data/DicomDoc.h"
#include "data/DicomImageLoader.h"
#include "data/ImageLoadJob.h"
#include "data/ImageLoadTask.h"
#include "data/ImageStream.h"
#include "data/StudyHost.h"
#include "platform/Folders.h"
#include "platform/PathLookup.h"
#include "platform/PrivateMessages.h"
#include "server/CacheManager.h"
#include "server/ImageNotices.h"
#include "server/JobScheduler.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

std::mutex g_sinkMutex;
StudyJobSink g_jobSink;

std::string Find(const char* from, const char* key, const char** next = nullptr)
{
    if (next)
        *next = nullptr;
    if (!from)
        return {};
    return FindStudyHeaderValue(from, key, next);
}

// Decimal value of a count; text that is not a number counts 0, as does a negative one.
int ParseCount(const std::string& text)
{
    if (text.empty())
        return 1;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || value < 0)
        return 0;
    return value > 0x7fffffffL ? 0x7fffffff : static_cast<int>(value);
}

// Whitespace-separated tokens of one line.
std::vector<std::string> LineTokens(const char* position)
{
    std::vector<std::string> tokens;
    const std::string line = ReadLineText(position);
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            tokens.emplace_back(line, start, i - start);
    }
    return tokens;
}

// "Protocol-Version: major.minor" with a version of at most 1.1.
bool IsAcceptedVersionLine(const char* position)
{
    const std::vector<std::string> tokens = LineTokens(position);
    if (tokens.size() < 2 || tokens[0] != "Protocol-Version:")
        return false;
    const std::string& version = tokens[1];
    const size_t dot = version.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= version.size())
        return false;
    for (size_t i = 0; i < version.size(); ++i) {
        if (i != dot && !std::isdigit(static_cast<unsigned char>(version[i])))
            return false;
    }
    const std::string majorText = version.substr(0, dot);
    const std::string minorText = version.substr(dot + 1);
    if (majorText.size() > 6 || minorText.size() > 6)
        return false;
    const int major = std::atoi(majorText.c_str());
    const int minor = std::atoi(minorText.c_str());
    return major < 1 || (major == 1 && minor <= 1);
}

void HandOver(CImageLoadJob* job, int pass)
{
    StudyJobSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_jobSink;
    }
    if (sink) {
        sink(job);
        return;
    }
    if (!JobHost().StartScheduler()) {
        delete job; // nobody runs jobs: the request ends here
        return;
    }
    JobHost().StartScheduler()->AddJob(job);
    if (pass == kPassOpen)
        JobHost().StartScheduler()->SetPriorityOfRunning(2);
}

struct ServerParts {
    std::string scheme;
    std::string host;
    WORD port = 0;
    std::string path;
};

// Queuing steps 4 and 5: the job holds the request and a copy of the address.
void QueueJob(CImageLoadTask* task, const std::string& address, int pass)
{
    const LONG priority = pass == kPassOpen ? CImageLoadJob::kForegroundPriority
                                            : CImageLoadJob::kBackgroundPriority;
    HandOver(new CImageLoadJob(task, address, priority), pass);
}

// All queuing steps. False when the connection check failed (the request is then gone).
bool QueueRequest(CImageLoadTask* task, const std::string& address, const ServerParts& parts,
    int pass, BOOL local, bool checkConnection)
{
    task->SetServerParts(parts.scheme, parts.host, parts.port, parts.path);
    task->SetLoadKind(pass == kPassPrefetchCheck ? 1 : pass == kPassPrefetchFetch ? 2 : 0);
    if (checkConnection) {
        BOOL connected = TRUE;
        if (pass == kPassPrefetchCheck)
            connected = StudyHost().CheckSessionServer(local);
        else if (pass == kPassOpen)
            connected = StudyHost().ConnectToServer(local);
        if (!connected) {
            task->Release();
            return false;
        }
    }
    QueueJob(task, address, pass);
    return true;
}

bool IsStopped()
{
    return StudyHost().IsStopping();
}

// The prefetch fetch takes one study at a time: wait for both schedulers to drain.
bool WaitForPrefetchDrain()
{
    for (;;) {
        if (IsStopped() || JobHost().GetCacheCounter(1) == 0)
            return false;
        CJobScheduler* start = JobHost().StartScheduler();
        CJobScheduler* cache
            = JobHost().CacheManager() ? JobHost().CacheManager()->GetScheduler() : nullptr;
        const bool busy
            = (start && start->GetJobCount() > 0) || (cache && cache->GetJobCount() > 0);
        if (!busy)
            return true;
        JobHost().PumpMessages(0, 0xFFFFFFFF);
    }
}

int ParseFileList(const char* text, CDicomDoc* document, int pass)
{
    int expected = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            ++expected;
    }
    StudyHost().SelectModalitySettings("");
    StudyHost().SetFrameRequestPath(nullptr);
    StudyHost().SetCompression(nullptr);
    SessionHost().SetSessionId("");
    SessionHost().SetUserName("");
    if (pass == kPassOpen)
        StudyHost().SetViewSessionId(nullptr);
    StudyHost().SplitStudyUrl("");
    StudyHost().SetMultiPart(nullptr);
    StudyHost().SetThisUrl(nullptr);
    StudyHost().SetNextUrl(nullptr);
    StudyHost().SetPrevUrl(nullptr);

    StudyHost().BeginLoadProgress();
    StudyHost().StepLoadProgress(expected);
    StudyHost().EndLoadProgress();
    StudyHost().LeaveReadingModes();

    // The names are relative to the medium the program runs from.
    const std::string folder = GetMediumFolder();
    const char* cursor = text;
    std::string line;
    int index = 0;
    while (ReadNextLine(cursor, line)) {
        // A name that leads out of the medium opens nothing.
        if (LeavesMedium(line))
            continue;
        // Names from removable media may carry Windows separators and another letter case.
        std::string path = FindPathIgnoringCase(folder, line);
        if (path.empty()) {
            std::replace(line.begin(), line.end(), '\\', '/');
            path = folder + line;
        }
        auto* task = new CImageLoadTask(document, index++, pass);
        task->SetLoadKind(0);
        QueueJob(task, "file://" + path, pass);
    }
    return kDescriptorTaken;
}

struct ReportTexts {
    std::string key;
    std::string modality;
    std::string radiologists;
};

// The report editor, transcription and dictation branches. Returns the result so far.
int OpenReportStudy(const char* text, CDicomDoc* document, const std::string& address,
    bool dictation, BOOL reportEditor, BOOL local, const ReportTexts& texts, bool* stop)
{
    const std::string key = StudyKeyFromUrl(address);
    if (StudyHost().FindSessionName(key.c_str()))
        return kDescriptorInvalid;

    CImageRecord record;
    record.studyInstanceUid = key;
    record.patientName = Find(text, "PatientsName");
    record.studyDate = Find(text, "StudyDate");
    record.studyTime = Find(text, "StudyTime");
    record.modality = texts.modality;
    if (dictation) {
        StudyHost().EnterDictationMode();
        StudyHost().SelectModalitySettings(texts.modality.c_str());
    } else {
        record.patientId = Find(text, "PatientID");
        record.patientSex = Find(text, "PatientsSex");
        record.patientBirthDate = Find(text, "BirthDate");
        record.orderNumber = Find(text, "OrderNr");
        record.referringPhysicianName = Find(text, "Referrer");
        record.studyDescription = Find(text, "Reason");
        if (record.studyDescription.empty())
            record.studyDescription = Find(text, "Description");
        StudyHost().EnterTranscriptionMode(reportEditor);
        StudyHost().SelectModalitySettings(texts.modality.c_str());
        JobHost().PumpMessages(0, 0xFFFFFFFF);
    }
    ServerParts parts;
    StudyHost().ParseServerUrl(address.c_str(), parts.scheme, parts.host, parts.port, parts.path);
    StudyHost().StepLoadProgress(1);
    StudyHost().AddSessionName(key.c_str());
    if (!StudyHost().ConnectToServer(local)) {
        *stop = true;
        return kDescriptorInvalid;
    }
    if (!document)
        return kDescriptorInvalid;
    CDcvStudy* study = document->CreateStudy(&record, dictation ? "" : texts.radiologists);
    if (!study)
        return kDescriptorInvalid;
    study->SetServerParts(parts.scheme, parts.host, parts.port, parts.path);
    if (dictation)
        study->AddStudyTexts(&record);
    else
        study->SetStudyTexts(&record);
    // The study's report counted as one expected item above; it has been taken in now, and
    // the items of image lines that follow are counted and finished on their own.
    if (JobHost().MasterFrameTarget())
        CPrivateMessages::Send(JobHost().MasterFrameTarget(), kImageArrivedMessage, 0, 0);
    return kDescriptorTaken;
}

// The study sections ("StudyURL" or "Packed" up to "PackedNo").
int RunSections(const char* text, CDicomDoc* document, int pass, std::string address,
    const char* position, BOOL local, const std::string& radiologists, const std::string& modality)
{
    StudyHost().LeaveReadingModes();
    if (pass == kPassOpen)
        StudyHost().SelectModalitySettings(modality.c_str());
    const char* sectionText = text;
    for (;;) {
        if (IsStopped())
            return kDescriptorInvalid;
        if (pass == kPassPrefetchFetch && JobHost().GetCacheCounter(1) == 0)
            return kDescriptorInvalid;
        const std::string key = StudyKeyFromUrl(address);
        if (!StudyHost().FindSessionName(key.c_str())) {
            ServerParts parts;
            StudyHost().ParseServerUrl(
                address.c_str(), parts.scheme, parts.host, parts.port, parts.path);
            const char* sectionEnd = nullptr;
            const int imageCount = ParseCount(Find(position, "PackedNo", &sectionEnd));

            std::string sectionRadiologists = radiologists;
            BOOL sectionLocal = local;
            if (sectionText) {
                const std::string own = Find(sectionText, "Radiologists");
                if (!own.empty())
                    sectionRadiologists = own;
                const char* afterServerLocal = nullptr;
                const std::string serverLocal = Find(sectionText, "ServerLocal", &afterServerLocal);
                if (!serverLocal.empty()
                    && (!sectionEnd || (afterServerLocal && afterServerLocal <= sectionEnd)))
                    sectionLocal = EqualsNoCase(serverLocal, "TRUE");
                sectionText = sectionEnd;
            }

            if (JobHost().CacheManager())
                JobHost().CacheManager()->AddName(address, pass == kPassOpen ? FALSE : TRUE);
            if (pass == kPassPrefetchCheck) {
                if (!StudyHost().CheckSessionServer(local))
                    return kDescriptorInvalid;
            } else if (pass == kPassOpen) {
                if (!StudyHost().WithoutServer() && !StudyHost().ConnectToServer(local))
                    return kDescriptorInvalid;
                StudyHost().StepLoadProgress(imageCount);
                StudyHost().AddSessionName(key.c_str());
            }

            auto* stream = new CImageStream(document, imageCount, pass);
            stream->SetServerParts(parts.scheme, parts.host, parts.port, parts.path);
            stream->SetLoadKind(pass == kPassPrefetchCheck ? 1
                    : pass == kPassPrefetchFetch           ? 2
                                                           : 0);
            stream->SetSectionValues(StudyHost().Compression(), sectionRadiologists, sectionLocal);
            QueueJob(stream, address, pass);

            if (pass == kPassPrefetchFetch && !WaitForPrefetchDrain())
                return kDescriptorInvalid;
        }
        if (!position)
            return kDescriptorTaken;
        const char* afterPacked = nullptr;
        const char* afterStudy = nullptr;
        const std::string packed = Find(position, "Packed", &afterPacked);
        const std::string studyUrl = Find(position, "StudyURL", &afterStudy);
        if (!studyUrl.empty()) {
            address = studyUrl;
            position = afterStudy;
        } else {
            address = packed;
            position = afterPacked;
        }
        if (address.empty())
            return kDescriptorTaken;
    }
}

// An address list whose reading goes on after the open returned: the text from the next line
// on, the last image index given, and the open it belongs to. In the version form an image's
// address follows "Dicom-URL:" on its line, and other lines name none.
struct CAddressList {
    std::string text;
    int index = 0;
    CDicomDoc* document = nullptr;
    BOOL local = FALSE;
    WORD generation = 0;
    bool versionForm = false;
};

// The image address of the line at p; empty when the line names none.
std::string AddressOfLine(const char* p, bool versionForm)
{
    if (!versionForm)
        return ReadLineWithoutComment(p);
    const std::vector<std::string> tokens = LineTokens(p);
    if (tokens.size() < 2 || tokens[0] != "Dicom-URL:")
        return {};
    return tokens[1];
}

constexpr int kAddressesBeforeReturn = 32;
// A turn of the event loop takes lines for this long: the loads run ahead of the interface
// thread, which paints and files between its turns, only with enough of them queued.
constexpr std::chrono::microseconds kAddressTurnTime { 2000 };

// Queues the requests of the address lines from p on, at most `limit` of them (all when
// negative), dispatching the private messages after each line unless told not to; p is left
// at the next line (null at the end). False when the connection check failed.
bool TakeAddresses(const char*& p, CAddressList& list, int pass, int limit, bool serve = true)
{
    int taken = 0;
    for (; p && (limit < 0 || taken < limit); p = SkipCommentLines(SkipToNextLine(p))) {
        const std::string address = AddressOfLine(p, list.versionForm);
        if (!address.empty()) {
            ++taken;
            ServerParts parts;
            StudyHost().ParseServerUrl(
                address.c_str(), parts.scheme, parts.host, parts.port, parts.path);
            auto* task = new CImageLoadTask(list.document, ++list.index, pass);
            if (!QueueRequest(task, address, parts, pass, list.local, true))
                return false;
        }
        // The version form serves no messages between its lines.
        if (serve && !list.versionForm)
            JobHost().PumpMessages(0x8000, 0xFFFF);
    }
    return true;
}

bool OpenOfListIsOver(const CAddressList& list)
{
    return list.generation != JobHost().StudyGeneration() || IsStopped()
        || StudyHost().CurrentDocument() != list.document;
}

// One batch of the rest of an opened address list, then the next from the event loop, which
// serves the messages between them. A close or another open ends it; a failed connection check
// ends it with the images it did not ask for counted as finished, so that the loading progress
// still comes to its end.
void ContinueAddressList(const std::shared_ptr<CAddressList>& list)
{
    if (OpenOfListIsOver(*list))
        return;
    const char* base = list->text.c_str();
    const char* p = base;
    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    while (p && std::chrono::steady_clock::now() - start < kAddressTurnTime) {
        const char* line = p;
        if (!TakeAddresses(p, *list, kPassOpen, 1, false)) {
            failed = true;
            p = line;
            break;
        }
        // A line's connection check may serve messages (a sign-on, a wait for a lock) that
        // closed the study or opened another.
        if (OpenOfListIsOver(*list))
            return;
    }
    if (failed) {
        const unsigned long long target = JobHost().MasterFrameTarget();
        for (; p; p = SkipCommentLines(SkipToNextLine(p))) {
            if (target && !AddressOfLine(p, list->versionForm).empty())
                CPrivateMessages::Send(target, kItemFinishedMessage, 100, 0);
        }
        return;
    }
    if (!p)
        return;
    list->text.erase(0, static_cast<size_t>(p - base));
    if (!StudyHost().RunLater([list] { ContinueAddressList(list); }))
        ContinueAddressList(list);
}

// The version list and the address list.
int RunBody(
    const char* bodyStart, CDicomDoc* document, int pass, BOOL local, const std::string& modality)
{
    StudyHost().LeaveReadingModes();
    if (pass == kPassOpen)
        StudyHost().SelectModalitySettings(modality.c_str());

    const bool versionForm = std::strncmp(bodyStart, "Protocol-Version:", 17) == 0;
    if (versionForm && !IsAcceptedVersionLine(bodyStart))
        return kDescriptorInvalid; // the document reports it
    const char* first = versionForm ? SkipCommentLines(SkipToNextLine(bodyStart)) : bodyStart;
    if (pass == kPassOpen) {
        int count = 0;
        for (const char* p = first; p; p = SkipCommentLines(SkipToNextLine(p))) {
            if (!AddressOfLine(p, versionForm).empty())
                ++count;
        }
        StudyHost().StepLoadProgress(count);
    }
    CAddressList list;
    list.document = document;
    list.local = local;
    list.versionForm = versionForm;
    const char* p = first;
    // The open's first addresses are queued now; a long list's rest follows from the event
    // loop, so that the open (and the first image) does not wait for every image's request.
    const int now = pass == kPassOpen ? kAddressesBeforeReturn : -1;
    if (!TakeAddresses(p, list, pass, now))
        return kDescriptorInvalid;
    if (p) {
        auto rest = std::make_shared<CAddressList>(list);
        rest->text = p;
        rest->generation = JobHost().StudyGeneration();
        if (!StudyHost().RunLater([rest] { ContinueAddressList(rest); })) {
            const char* all = rest->text.c_str();
            if (!TakeAddresses(all, *rest, pass, -1))
                return kDescriptorInvalid;
        }
    }
    return kDescriptorTaken;
}

int ParseNormal(const char* text, CDicomDoc* document, int pass, bool* progressBegun)
{
    if (document)
        document->SetDescriptorText(text);
    // A study given only to edit its report is not approved from this program.
    StudyHost().SetApproveAllowed(
        !Find(text, "EditReportURL").empty() && Find(text, "TranscribeURL").empty() ? FALSE : TRUE);
    const BOOL local = EqualsNoCase(Find(text, "Local"), "TRUE") ? TRUE : FALSE;
    const std::string radiologists = Find(text, "Radiologists");
    const std::string modality = Find(text, "Modality");

    const std::string framePath = Find(text, "FrameRequest");
    if (framePath.empty())
        return kDescriptorInvalid;
    StudyHost().SetFrameRequestPath(framePath.c_str());
    const std::string sessionId = Find(text, "SessionID");
    if (sessionId.empty())
        return kDescriptorInvalid;
    SessionHost().SetSessionId(sessionId.c_str());
    SessionHost().SetUserName(Find(text, "UserName").c_str());
    const std::string compression = Find(text, "Compression");
    if (compression.empty())
        return kDescriptorNoCompression;
    StudyHost().SetCompression(compression.c_str());
    // "UserRights" and "AccessFilter" have no effect.
    if (pass == kPassOpen)
        StudyHost().SetViewSessionId(Find(text, "ViewSessionID").c_str());
    StudyHost().SplitStudyUrl(Find(text, "Host").c_str());
    StudyHost().SetMultiPart(Find(text, "MultiPart").c_str());
    if (pass == kPassOpen) {
        StudyHost().BeginLoadProgress();
        *progressBegun = true;
    }

    const char* bodyStart = SkipCommentLines(text);
    const char* afterPacked = nullptr;
    const char* afterStudy = nullptr;
    const std::string packed = Find(text, "Packed", &afterPacked);
    const std::string studyUrl = Find(text, "StudyURL", &afterStudy);
    std::string address = studyUrl.empty() ? packed : studyUrl;
    const char* position = studyUrl.empty() ? afterPacked : afterStudy;

    int result = kDescriptorInvalid;
    if (studyUrl.empty()) {
        ReportTexts texts { std::string(), modality, radiologists };
        bool stop = false;
        std::string dictation = Find(text, "DictationURL");
        if (dictation.empty())
            dictation = Find(text, "Dictate");
        if (!dictation.empty()) {
            address.clear();
            result = OpenReportStudy(text, document, dictation, true, FALSE, local, texts, &stop);
        } else {
            std::string report = Find(text, "EditReportURL");
            BOOL editor = TRUE;
            if (report.empty()) {
                report = Find(text, "TranscribeURL");
                editor = FALSE;
            }
            if (!report.empty()) {
                address.clear();
                result
                    = OpenReportStudy(text, document, report, false, editor, local, texts, &stop);
            }
        }
        if (stop)
            return kDescriptorInvalid;
    }

    if (!address.empty())
        return RunSections(text, document, pass, address, position, local, radiologists, modality);
    if (bodyStart)
        result = RunBody(bodyStart, document, pass, local, modality);
    return result;
}

} // namespace

void SetStudyJobSink(StudyJobSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_jobSink = std::move(sink);
}

std::string StudyKeyFromUrl(const std::string& address)
{
    const size_t question = address.find('?');
    if (question == std::string::npos)
        return address;
    size_t parameter = question + 1;
    for (;;) {
        if (StartsWithNoCase(std::string_view(address).substr(parameter), "f=")) {
            const size_t start = parameter + 2;
            const size_t end = address.find('&', start);
            return address.substr(
                start, end == std::string::npos ? std::string::npos : end - start);
        }
        const size_t amp = address.find('&', parameter);
        if (amp == std::string::npos)
            return address.substr(parameter);
        parameter = amp + 1;
    }
}

int ParseStudyDescriptor(const char* text, CDicomDoc* document, int pass, BOOL listForm)
{
    if (!text)
        return kDescriptorInvalid;
    if (listForm)
        return ParseFileList(text, document, pass);

    bool progressBegun = false;
    const int result = ParseNormal(text, document, pass, &progressBegun);
    if (progressBegun)
        StudyHost().EndLoadProgress();
    if (result == kDescriptorTaken) {
        StudyHost().SetThisUrl(Find(text, "ThisURL").c_str());
        StudyHost().SetNextUrl(Find(text, "NextURL").c_str());
        StudyHost().SetPrevUrl(Find(text, "PrevURL").c_str());
    } else {
        StudyHost().SetThisUrl(nullptr);
        StudyHost().SetNextUrl(nullptr);
        StudyHost().SetPrevUrl(nullptr);
    }
    return result;
}

int ReadStudyDescriptor(std::FILE* file, CDicomDoc* document, int pass)
{
    if (!file || std::fseek(file, 0, SEEK_END) != 0)
        return kDescriptorInvalid;
    const long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return kDescriptorInvalid;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!buffer)
        return kDescriptorInvalid;
    const size_t read = std::fread(buffer.get(), 1, static_cast<size_t>(length), file);
    if (read < static_cast<size_t>(length))
        return kDescriptorInvalid;
    buffer[length] = '\0';
    return ParseStudyDescriptor(buffer.get(), document, pass, FALSE);
}
