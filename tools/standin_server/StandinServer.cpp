#include "tools/standin_server/StandinServer.h"

#include "tools/standin_server/Certificate.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// The uncompressed samples of one frame (all frames of a native object are stored in order).
bool FrameBytes(const std::string& path, int frame, std::string& bytes)
{
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return false;
    DcmDataset* ds = file.getDataset();
    if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        return false;
    const Uint8* data = nullptr;
    unsigned long length = 0;
    if (ds->findAndGetUint8Array(DCM_PixelData, data, &length).bad() || !data)
        return false;
    OFString frames;
    long count = 1;
    if (ds->findAndGetOFString(DCM_NumberOfFrames, frames).good())
        count = std::max(1L, std::atol(frames.c_str()));
    const unsigned long frameLength = length / static_cast<unsigned long>(count);
    if (frame < 1 || frame > count)
        return false;
    bytes.assign(reinterpret_cast<const char*>(data) + frameLength * (frame - 1), frameLength);
    return true;
}

// Byte ranges: an answer from the first byte is the whole object (the HTTP layer would
// echo a last byte past the end back in its range); later starts are cut by the HTTP layer.
void ServeWithRange(const httplib::Request& request, httplib::Response& response,
                    std::string bytes, const char* type)
{
    const std::string range = request.get_header_value("Range");
    const bool fromStart = range.empty() || range.rfind("bytes=0-", 0) == 0;
    if (fromStart)
        response.status = 200;
    response.set_content(std::move(bytes), type);
}

} // namespace

StandinServer::StandinServer(StandinOptions options)
    : m_options(std::move(options))
    , m_folder(m_options.folder)
{
    if (m_options.https) {
        StandinCertificate certificate = MakeSelfSignedCertificate(m_options.bindAddress);
        m_server = std::make_unique<httplib::SSLServer>(certificate.certificatePath.c_str(),
                                                        certificate.keyPath.c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    m_initialSession = NewSession();
    AddStudyPages();
}

StandinServer::~StandinServer() = default;

std::string StandinServer::NewSession()
{
    std::random_device random;
    std::ostringstream id;
    for (int i = 0; i < 4; ++i)
        id << std::hex << random();
    std::lock_guard lock(m_mutex);
    m_sessions.insert(id.str());
    return id.str();
}

bool StandinServer::HasSession(const httplib::Request& request)
{
    const std::string cookie = request.get_header_value("Cookie");
    const size_t at = cookie.find("sessionid=");
    if (at == std::string::npos)
        return false;
    const size_t start = at + 10;
    const size_t end = cookie.find(';', start);
    const std::string id = cookie.substr(start, end == std::string::npos ? end : end - start);
    std::lock_guard lock(m_mutex);
    return m_sessions.count(id) > 0;
}

void StandinServer::Page(const std::string& method, const std::string& pattern, Handler handler,
                         bool needsSession)
{
    auto guarded = [this, handler, needsSession](const httplib::Request& request,
                                                 httplib::Response& response) {
        if (needsSession && !HasSession(request)) {
            response.status = 200;
            response.set_header("HVAuthentication", "expired");
            response.set_content("", "text/plain");
            return;
        }
        handler(request, response);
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

void StandinServer::Stop()
{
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
        text += "#StudyURL: " + base + "/cases/stream.jsp?f=" + studyUid + "\n#PackedNo: "
            + std::to_string(studies[index].objects.size()) + "\n";
    } else {
        // The image name starts right after "/cases/dcm.jsp?".
        for (const StandinObject& object : studies[index].objects)
            text += base + "/cases/dcm.jsp?" + object.sopInstanceUid + "\n";
    }
    return text;
}

void StandinServer::AddStudyPages()
{
    Page("POST", "/main/login.jsp",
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
             response.set_header("HVSet-Cookie", "sessionid=" + NewSession());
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
                 m_sessions.erase(cookie.substr(
                     at + 10, end == std::string::npos ? end : end - at - 10));
             }
             response.set_content("", "text/plain");
         });
    // The client checks its session with an activity sign.
    Page("POST", "/cases/activitysign.jsp",
         [](const httplib::Request&, httplib::Response& response) {
             response.set_content("OK\n", "text/plain");
         });
    Page("GET", "/main/studies", [this](const httplib::Request&, httplib::Response& response) {
        std::string text;
        for (const StandinStudy& study : m_folder.Studies())
            text += BaseAddress() + "/cases/study.jsp?f=" + study.studyInstanceUid + "\n";
        response.set_content(text, "text/plain");
    });
    Page("GET", "/cases/study.jsp",
         [this](const httplib::Request& request, httplib::Response& response) {
             const std::string text = Descriptor(request.get_param_value("f"),
                                                 request.get_param_value("form") == "section");
             if (text.empty()) {
                 response.status = 404;
                 return;
             }
             response.set_content(text, "text/plain");
         });
    // Whole objects; byte ranges are served by the HTTP layer.
    m_server->Get(R"(/cases/dcm\.jsp)",
                  [this](const httplib::Request& request, httplib::Response& response) {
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
                      ServeWithRange(request, response, ReadFile(object->path),
                                     "application/dicom");
                  });
    // Frames in the uncompressed transfer: "<uid>_<frame>.raw".
    Page("GET", "/cases/frame.jsp",
         [this](const httplib::Request& request, httplib::Response& response) {
             const std::string name = request.get_param_value("f");
             const size_t underscore = name.rfind('_');
             const size_t dot = name.find('.', underscore == std::string::npos ? 0 : underscore);
             if (underscore == std::string::npos || dot == std::string::npos) {
                 response.status = 404;
                 return;
             }
             const StandinObject* object = m_folder.FindObject(name.substr(0, underscore));
             const std::string extension = name.substr(dot + 1);
             int frame = 0;
             try {
                 frame = std::stoi(name.substr(underscore + 1, dot - underscore - 1));
             } catch (...) {
                 frame = 0;
             }
             std::string bytes;
             if (!object || extension != "raw" || !FrameBytes(object->path, frame, bytes)) {
                 response.status = 404;
                 return;
             }
             response.set_content(bytes, "application/octet-stream");
         });
}
