#include "tools/standin_server/StandinServer.h"

#include "tools/standin_server/Certificate.h"
#include "tools/standin_server/FrameTransfers.h"
#include "tools/standin_server/StudyStream.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcvrsl.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// In one read: objects of hundreds of megabytes are served once per range asked for.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size <= 0)
        return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        return {};
    return bytes;
}

bool ConstantTimeEquals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// One range from the first byte to the end or past it asks for the whole object, which goes
// out whole (200). A last byte past the end means the object's last byte, as a server answers
// it: the HTTP layer would otherwise promise (and echo in the range it names) bytes that do not
// exist. Every other range is cut by the HTTP layer. The request is the server's own, handed to
// the page as const.
void ShapeRange(const httplib::Request& request, httplib::Response& response, size_t size)
{
    auto& ranges = const_cast<httplib::Request&>(request).ranges;
    if (ranges.size() != 1 || ranges[0].first < 0 || ranges[0].first >= ssize_t(size))
        return;
    if (ranges[0].second < 0 || ranges[0].second >= ssize_t(size))
        ranges[0].second = ssize_t(size) - 1;
    if (ranges[0].first == 0 && ranges[0].second == ssize_t(size) - 1) {
        ranges.clear();
        response.status = 200;
    }
}

void ServeWithRange(const httplib::Request& request, httplib::Response& response, std::string bytes,
    const char* type)
{
    ShapeRange(request, response, bytes.size());
    response.set_content(std::move(bytes), type);
}

// An object file held open while answers are sent from it.
struct CObjectFile {
    int fd = -1;
    size_t size = 0;
    ~CObjectFile()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Null when the file cannot be read or is empty.
std::shared_ptr<const CObjectFile> OpenObjectFile(const std::string& path)
{
    auto file = std::make_shared<CObjectFile>();
    file->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {
    };
    if (file->fd < 0 || fstat(file->fd, &info) != 0 || info.st_size <= 0)
        return nullptr;
    file->size = static_cast<size_t>(info.st_size);
    return file;
}

// No range, or one range of bytes that starts in the object ("bytes=a-" or "bytes=a-b", b
// possibly past the end): the answers that can go out from the file as they would from
// memory. The HTTP layer shapes the others (several ranges, ranges from the end, starts past
// the object) from the whole object only.
bool IsRangeFromInside(const std::string& range, size_t size)
{
    if (range.empty())
        return true;
    if (range.rfind("bytes=", 0) != 0)
        return false;
    const std::string spec = range.substr(6);
    const size_t dash = spec.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 18 || spec.size() - dash > 19
        || spec.find_first_not_of("0123456789-") != std::string::npos
        || spec.find('-', dash + 1) != std::string::npos)
        return false;
    const unsigned long long first = std::stoull(spec.substr(0, dash));
    if (first >= size)
        return false;
    if (dash + 1 == spec.size())
        return true;
    return first <= std::stoull(spec.substr(dash + 1));
}

// As ServeWithRange, the bytes going out from the file piece by piece: a range of a large
// object costs what it sends, not a read of the whole file.
void ServeFileWithRange(const httplib::Request& request, httplib::Response& response,
    std::shared_ptr<const CObjectFile> file, const char* type)
{
    const size_t size = file->size;
    ShapeRange(request, response, size);
    response.set_content_provider(
        size, type, [file](size_t offset, size_t length, httplib::DataSink& sink) {
            constexpr size_t kPiece = 256 * 1024;
            // The worker's own piece, kept for its next answer: fresh memory per answer
            // would cost a clear and a fault per page every time. It starts on a page, as the
            // file's bytes do: some processors copy slowly into memory that lies a few bytes
            // past the source's place in its page, where the heap's large blocks start.
            struct CPageFree {
                void operator()(char* p) const { std::free(p); }
            };
            thread_local std::unique_ptr<char, CPageFree> piece(
                static_cast<char*>(std::aligned_alloc(4096, kPiece)));
            while (length > 0) {
                const size_t want = std::min(length, kPiece);
                const ssize_t got = pread(file->fd, piece.get(), want, off_t(offset));
                // A file cut short meanwhile breaks the answer off.
                if (got <= 0 || !sink.write(piece.get(), size_t(got)))
                    return false;
                offset += size_t(got);
                length -= size_t(got);
            }
            return true;
        });
}

} // namespace

StandinServer::StandinServer(StandinOptions options)
    : m_options(std::move(options))
    , m_folder(m_options.folder)
    , m_started(std::filesystem::file_time_type::clock::now())
{
    if (m_options.https) {
        StandinCertificate certificate = MakeSelfSignedCertificate(m_options.bindAddress);
        m_server = std::make_unique<httplib::SSLServer>(
            certificate.certificatePath.c_str(), certificate.keyPath.c_str());
        std::error_code ignored;
        if (!m_options.certificateOut.empty())
            std::filesystem::copy_file(certificate.certificatePath, m_options.certificateOut,
                std::filesystem::copy_options::overwrite_existing, ignored);
        // The server holds the key now; the private key file goes at once.
        std::filesystem::remove_all(certificate.folder, ignored);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // As a study server serves: enough workers that connections kept open by clients (each
    // holds a worker while it waits) do not starve new ones, and kept connections are not
    // closed after a handful of requests.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    m_server->set_keep_alive_max_count(1000);
    // A worker leaves a kept connection only once it has been idle this long, also when the
    // server stops: a short idle time keeps a stop from waiting seconds on idle clients.
    m_server->set_keep_alive_timeout(1);
    m_server->set_tcp_nodelay(true);
    m_initialSession = NewSession(m_options.initialUser);
    if (m_options.faults)
        m_faults = std::make_unique<StandinFaults>(m_options.faultOptions);
    if (m_options.answerOrder)
        m_answerOrder
            = std::make_unique<StandinAnswerOrder>(m_folder, m_options.answerOrderSeed);
    m_server->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            const bool taken
                = InjectFault(request, response) || (m_faults && m_faults->Before(request, response));
            return taken ? httplib::Server::HandlerResponse::Handled
                         : httplib::Server::HandlerResponse::Unhandled;
        });
    AddStudyPages();
    AddTransferPages();
    AddUploadPages();
    AddLockPages();
    AddSignOnPages();
}

StandinServer::~StandinServer() = default;

std::string StandinServer::NewSession(const std::string& user)
{
    std::random_device random;
    std::ostringstream id;
    for (int i = 0; i < 4; ++i)
        id << std::hex << random();
    std::lock_guard lock(m_mutex);
    m_sessions[id.str()] = user;
    return id.str();
}

std::string StandinServer::SessionOf(const httplib::Request& request)
{
    const std::string cookie = request.get_header_value("Cookie");
    const size_t at = cookie.find("sessionid=");
    if (at == std::string::npos)
        return {};
    const size_t start = at + 10;
    const size_t end = cookie.find(';', start);
    return cookie.substr(start, end == std::string::npos ? end : end - start);
}

bool StandinServer::HasSession(const httplib::Request& request)
{
    const std::string id = SessionOf(request);
    if (id.empty())
        return false;
    std::lock_guard lock(m_mutex);
    return m_sessions.count(id) > 0;
}

std::string StandinServer::UserOf(const httplib::Request& request)
{
    const std::string id = SessionOf(request);
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(id);
    return it == m_sessions.end() ? std::string() : it->second;
}

bool StandinServer::InjectFault(const httplib::Request& request, httplib::Response& response)
{
    // Every page of the studies is noted, so that a test can tell what the client asked for.
    if (request.path.rfind("/cases/", 0) == 0)
        Received("request " + request.target);
    if (m_answerOrder)
        m_answerOrder->Hold(request, m_stopping);
    if (!m_options.missing.empty() && request.target.find(m_options.missing) != std::string::npos) {
        response.status = 404;
        return true;
    }
    if (HoldSilent(m_options.silence, request, m_stopping)) {
        response.status = 503;
        return true;
    }
    if (!m_options.stall.empty() && request.target.find(m_options.stall) != std::string::npos) {
        const auto end = std::chrono::steady_clock::now()
            + std::chrono::seconds(std::max(m_options.stallSeconds, 0));
        while (!m_stopping.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        response.status = 503;
        return true;
    }
    if (!m_options.refuse.empty() && request.target.find(m_options.refuse) != std::string::npos) {
        const std::string session = SessionOf(request);
        std::lock_guard lock(m_mutex);
        if (!m_refused || m_refusedSessions.count(session) > 0) {
            m_refused = true;
            m_refusedSessions.insert(session);
            response.status = 200;
            response.set_header("HVAuthentication", "timeout");
            response.set_content("", "text/plain");
            return true;
        }
    }
    return false;
}

void StandinServer::Page(
    const std::string& method, const std::string& pattern, Handler handler, bool needsSession)
{
    auto guarded = [this, handler, needsSession](
                       const httplib::Request& request, httplib::Response& response) {
        if (needsSession && !HasSession(request)) {
            response.status = 200;
            response.set_header("HVAuthentication", "expired");
            response.set_content("", "text/plain");
            return;
        }
        handler(request, response);
        // Before the HTTP layer cuts the answer to the range asked for.
        if (m_faults)
            m_faults->After(request, response);
    };
    if (method == "GET")
        m_server->Get(pattern, guarded);
    else if (method == "POST")
        m_server->Post(pattern, guarded);
}

bool StandinServer::Bind()
{
    if (m_options.port == 0)
        m_port = m_server->bind_to_any_port(m_options.bindAddress);
    else if (m_server->bind_to_port(m_options.bindAddress, m_options.port))
        m_port = m_options.port;
    return m_port > 0;
}

void StandinServer::Run()
{
    m_server->listen_after_bind();
}

bool StandinServer::IsRunning() const
{
    return m_server->is_running();
}

void StandinServer::Stop()
{
    m_stopping = true;
    if (m_faults)
        m_faults->Stop();
    m_server->stop();
}

std::string StandinServer::BaseAddress() const
{
    return std::string(m_options.https ? "https://" : "http://") + m_options.bindAddress + ":"
        + std::to_string(m_port);
}

std::string StandinServer::Descriptor(const std::string& studyUid, bool section) const
{
    const auto& studies = m_folder.Studies();
    size_t index = studies.size();
    for (size_t i = 0; i < studies.size(); ++i) {
        if (studies[i].studyInstanceUid == studyUid)
            index = i;
    }
    if (index == studies.size())
        return {};
    const std::string base = BaseAddress();
    const std::string page = section ? "&form=section" : "";
    std::string text = "#Host: " + base + "\n#SessionID: " + m_initialSession
        + "\n#Compression: " + m_options.compression + "\n#FrameRequest: /cases/frame.jsp?f=\n";
    text += "#ThisURL: " + base + "/cases/study.jsp?f=" + studyUid + page + "\n";
    if (index + 1 < studies.size())
        text += "#NextURL: " + base + "/cases/study.jsp?f=" + studies[index + 1].studyInstanceUid
            + page + "\n";
    if (index > 0)
        text += "#PrevURL: " + base + "/cases/study.jsp?f=" + studies[index - 1].studyInstanceUid
            + page + "\n";
    if (section) {
        text += "#StudyURL: " + base + "/cases/herpa.jsp?f=" + studyUid
            + "\n#PackedNo: " + std::to_string(studies[index].objects.size()) + "\n";
    } else {
        // The image name starts right after "/cases/dcm.jsp?".
        for (const StandinObject& object : studies[index].objects)
            text += base + "/cases/dcm.jsp?" + object.sopInstanceUid + "\n";
    }
    return text;
}

void StandinServer::AddStudyPages()
{
    Page(
        "POST", "/main/login.jsp",
        [this](const httplib::Request& request, httplib::Response& response) {
            const std::string user = request.get_param_value("reg_user");
            const std::string password = request.get_param_value("reg_passwd");
            const bool userOk = m_options.user.empty() || m_options.user == user;
            const bool passwordOk
                = m_options.password.empty() || ConstantTimeEquals(m_options.password, password);
            if (!userOk || !passwordOk) {
                response.set_header("HVAuthentication", "refused");
                response.set_content("", "text/plain");
                return;
            }
            response.set_header(
                "HVSet-Cookie", "sessionid=" + NewSession(user.empty() ? "viewer" : user));
            response.set_content("", "text/plain");
        },
        false);
    Page("POST", "/main/signoff.jsp",
        [this](const httplib::Request& request, httplib::Response& response) {
            const std::string cookie = request.get_header_value("Cookie");
            const size_t at = cookie.find("sessionid=");
            if (at != std::string::npos) {
                const size_t end = cookie.find(';', at + 10);
                std::lock_guard lock(m_mutex);
                m_sessions.erase(
                    cookie.substr(at + 10, end == std::string::npos ? end : end - at - 10));
            }
            response.set_content("", "text/plain");
        });
    // The client checks its session with an activity sign; the answer lists the objects whose
    // files changed since the server started.
    Page("POST", "/cases/activitysign.jsp",
        [this](const httplib::Request&, httplib::Response& response) {
            std::string changed;
            for (const StandinStudy& study : m_folder.Studies())
                for (const StandinObject& object : study.objects) {
                    std::error_code error;
                    const auto written = std::filesystem::last_write_time(object.path, error);
                    if (!error && written > m_started)
                        changed += "<" + object.sopInstanceUid + "|";
                }
            response.set_content(
                changed.empty() ? "OK\n" : "OK\nChanged: " + changed + "\n", "text/plain");
        });
    Page("GET", "/main/studies", [this](const httplib::Request&, httplib::Response& response) {
        std::string text;
        for (const StandinStudy& study : m_folder.Studies())
            text += BaseAddress() + "/cases/study.jsp?f=" + study.studyInstanceUid + "\n";
        response.set_content(text, "text/plain");
    });
    Page("GET", "/cases/study.jsp",
        [this](const httplib::Request& request, httplib::Response& response) {
            const std::string text = Descriptor(
                request.get_param_value("f"), request.get_param_value("form") == "section");
            if (text.empty()) {
                response.status = 404;
                return;
            }
            response.set_content(text, "text/plain");
        });
    // Whole objects; byte ranges are served by the HTTP layer.
    auto objectPage = [this](const httplib::Request& request, httplib::Response& response) {
            if (!HasSession(request)) {
                response.set_header("HVAuthentication", "expired");
                return;
            }
            // The query is the object's name, not a parameter list.
            const size_t question = request.target.find('?');
            const std::string uid = question == std::string::npos
                ? std::string()
                : request.target.substr(question + 1);
            const StandinObject* object = m_folder.FindObject(uid);
            if (!object) {
                response.status = 404;
                return;
            }
            if (!m_options.referencedFrames) {
                auto file = OpenObjectFile(object->path);
                if (!file) {
                    response.status = 404;
                    return;
                }
                if (IsRangeFromInside(request.get_header_value("Range"), file->size)) {
                    ServeFileWithRange(request, response, std::move(file), "application/dicom");
                    return;
                }
            }
            std::string bytes;
            if (!ObjectBytes(*object, bytes)) {
                response.status = 404;
                return;
            }
            ServeWithRange(request, response, std::move(bytes), "application/dicom");
        };
    m_server->Get(R"(/cases/dcm\.jsp)",
        [this, objectPage](const httplib::Request& request, httplib::Response& response) {
            objectPage(request, response);
            if (m_faults)
                m_faults->After(request, response);
        });
}

std::shared_ptr<StandinFrameReader> StandinServer::FrameReader(const std::string& path)
{
    // A few: a reader of compressed pixel data holds them decoded.
    constexpr size_t kKeptReaders = 4;
    std::lock_guard lock(m_transferMutex);
    for (auto it = m_readers.begin(); it != m_readers.end(); ++it) {
        if (it->first == path) {
            m_readers.splice(m_readers.begin(), m_readers, it);
            return it->second;
        }
    }
    m_readers.emplace_front(path, std::make_shared<StandinFrameReader>(path));
    if (m_readers.size() > kKeptReaders)
        m_readers.pop_back();
    return m_readers.front().second;
}

bool StandinServer::ObjectBytes(const StandinObject& object, std::string& bytes)
{
    if (!m_options.referencedFrames) {
        bytes = ReadFile(object.path);
        return !bytes.empty();
    }
    const std::string key = "object:" + object.sopInstanceUid;
    {
        std::lock_guard lock(m_transferMutex);
        auto it = m_transfers.find(key);
        if (it != m_transfers.end()) {
            bytes = *it->second;
            return true;
        }
    }
    DcmFileFormat file;
    if (file.loadFile(object.path.c_str()).bad())
        return false;
    DcmDataset* ds = file.getDataset();
    delete ds->remove(DCM_PixelData);
    // One reference per frame; the client asks the frame page for each.
    std::string references;
    for (int frame = 1; frame <= object.frames; ++frame) {
        if (frame > 1)
            references += '\\';
        references += object.sopInstanceUid + "_" + std::to_string(frame);
    }
    ds->putAndInsertString(DcmTag(0xF215, 0x00BA, EVR_LO), "QBREF");
    // The explicit form gives LT a 16-bit length: a longer list (a few thousand frames) would
    // be written as UN, whose value reads as bytes, not as references. It goes as UT then.
    const DcmEVR referencesVr = references.size() < 0xFFFE ? EVR_LT : EVR_UT;
    ds->putAndInsertString(DcmTag(0xF215, 0xBABA, referencesVr), references.c_str());
    // Signed frames are served packed to their range: per frame, the value a stored 0 stands
    // for and the largest value. Grey frames travel in the bits their packed values need.
    // Each list is put whole: putting a value at a position makes a new element of one value.
    const std::shared_ptr<StandinFrameReader> reader = FrameReader(object.path);
    std::vector<Uint16> bits;
    std::vector<Sint32> lows, highs;
    bool grey = true, isSigned = false;
    for (int frame = 1; frame <= object.frames; ++frame) {
        StandinFrame samples;
        if (!reader->Read(frame, samples))
            break;
        grey = samples.components == 1;
        isSigned = samples.isSigned;
        bits.push_back(Uint16(FrameActualBits(samples)));
        int32_t lo = 0, hi = 0;
        if (isSigned)
            FrameValueRange(samples, lo, hi);
        lows.push_back(lo);
        highs.push_back(hi);
    }
    if (grey && !bits.empty())
        ds->putAndInsertUint16Array(
            DcmTag(0xF215, 0xDADA, EVR_US), bits.data(), static_cast<unsigned long>(bits.size()));
    if (isSigned && !lows.empty()) {
        const auto count = static_cast<unsigned long>(lows.size());
        for (const auto& [element, values] :
            { std::pair { 0xBA21, &lows }, std::pair { 0xBA22, &highs } }) {
            auto* list = new DcmSignedLong(DcmTag(0xF215, Uint16(element), EVR_SL));
            if (list->putSint32Array(values->data(), count).good())
                ds->insert(list, OFTrue);
            else
                delete list;
        }
    }

    // A file of our own (made exclusively, private) that the toolkit then writes.
    std::string path
        = (std::filesystem::temp_directory_path() / "qb-standin-object-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return false;
    close(fd);
    const bool saved = file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
    if (saved)
        bytes = ReadFile(path);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (!saved || bytes.empty())
        return false;
    std::lock_guard lock(m_transferMutex);
    m_transfers[key] = std::make_shared<const std::string>(bytes);
    return true;
}

void StandinServer::PrepareObjects()
{
    if (!m_options.referencedFrames)
        return;
    for (const StandinStudy& study : m_folder.Studies()) {
        for (const StandinObject& object : study.objects) {
            std::string bytes;
            ObjectBytes(object, bytes);
        }
    }
}

bool StandinServer::FrameTransfer(const std::string& name, std::string& bytes)
{
    {
        std::lock_guard lock(m_transferMutex);
        auto it = m_transfers.find(name);
        if (it != m_transfers.end()) {
            bytes = *it->second;
            return true;
        }
    }
    const size_t underscore = name.rfind('_');
    const size_t dot = name.find('.', underscore == std::string::npos ? 0 : underscore);
    if (underscore == std::string::npos || dot == std::string::npos)
        return false;
    const StandinObject* object = m_folder.FindObject(name.substr(0, underscore));
    const std::string number = name.substr(underscore + 1, dot - underscore - 1);
    if (!object || number.empty() || number.size() > 6
        || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    const bool thumbnail = extension.rfind("128x128t.", 0) == 0;
    if (thumbnail)
        extension = extension.substr(9);

    StandinFrame frame;
    if (!FrameReader(object->path)->Read(std::stoi(number), frame))
        return false;
    // Signed samples go out packed to their range; the object names the value of a stored 0.
    // Grey samples go out in the bits the object names as actually used.
    const int actualBits = FrameActualBits(frame);
    if (frame.isSigned) {
        int32_t lo = 0, hi = 0;
        FrameValueRange(frame, lo, hi);
        PackToRange(frame, lo);
    }
    NarrowToBits(frame, actualBits);
    if (thumbnail)
        frame = MakeThumbnail(frame);
    if (extension == "raw")
        bytes = EncodeRawTransfer(frame);
    else if (extension == "jpg")
        bytes = EncodeJpegTransfer(frame);
    else if (extension == m_options.compression)
        bytes = EncodeKind2Transfer(frame);
    else
        return false;
    if (bytes.empty())
        return false;
    std::lock_guard lock(m_transferMutex);
    m_transfers[name] = std::make_shared<const std::string>(bytes);
    return true;
}

void StandinServer::AddTransferPages()
{
    // Frames and thumbnails: "<uid>_<frame>.<extension>".
    Page("GET", "/cases/frame.jsp",
        [this](const httplib::Request& request, httplib::Response& response) {
            std::string bytes;
            if (!FrameTransfer(request.get_param_value("f"), bytes)) {
                response.status = 404;
                return;
            }
            ServeWithRange(request, response, std::move(bytes), "application/octet-stream");
        });
    // A whole study in one answer, compressed when the client asks for it.
    Page("GET", "/cases/herpa.jsp",
        [this](const httplib::Request& request, httplib::Response& response) {
            const StandinStudy* study = m_folder.FindStudy(request.get_param_value("f"));
            if (!study) {
                response.status = 404;
                return;
            }
            const bool compressed = request.get_param_value("bCompr") == "true";
            if (!compressed) {
                // The objects go out from their files as they are sent (the answers of objects
                // that name their frames are made first, as for the object page).
                auto layout = std::make_shared<StudyStreamLayout>();
                for (const StandinObject& object : study->objects) {
                    std::string bytes;
                    if (!m_options.referencedFrames)
                        layout->AddFile(object.sopInstanceUid, object.path);
                    else if (ObjectBytes(object, bytes))
                        layout->AddObject(object.sopInstanceUid,
                            std::make_shared<const std::string>(std::move(bytes)));
                }
                if (layout->Size() == 0) {
                    response.set_content("", "application/octet-stream");
                    return;
                }
                response.set_content_provider(size_t(layout->Size()), "application/octet-stream",
                    [layout](size_t offset, size_t length, httplib::DataSink& sink) {
                        return layout->Send(
                            offset, length, [&sink](const char* bytes, size_t count) {
                                return sink.write(bytes, count);
                            });
                    });
                return;
            }
            std::vector<std::pair<std::string, std::string>> objects;
            for (const StandinObject& object : study->objects) {
                // The objects as the object page serves them: with --frames they name their
                // frames by reference here too.
                std::string bytes;
                if (ObjectBytes(object, bytes))
                    objects.emplace_back(object.sopInstanceUid, std::move(bytes));
            }
            response.set_content(BuildStudyStream(objects, true), "application/octet-stream");
        });
}
