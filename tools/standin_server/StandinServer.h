// A stand-in for the study server: serves the studies of a folder of DICOM files through the
// server's sign-on, descriptor, object, frame, thumbnail and streamed-study pages, on loopback
// only. Further pages are added with Page().
#pragma once

#include "tools/standin_server/AnswerOrder.h"
#include "tools/standin_server/Faults.h"
#include "tools/standin_server/SilentHold.h"
#include "tools/standin_server/StudyFolder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class StandinFrameReader;

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

struct StandinOptions {
    std::string folder;
    std::string bindAddress = "127.0.0.1";
    int port = 0; // 0: any free port
    bool https = false; // with a self-signed certificate made at start
    std::string user; // empty: any name signs on
    std::string password; // read from the environment, never from the command line
    std::string compression = "j2k"; // name extension of the compressed transfer
    // Objects are served without their pixels, which they name by reference, so that the
    // client fetches every frame and thumbnail from the frame page.
    bool referencedFrames = false;
    // The first request of a page whose target holds this text is refused as for an expired
    // session ("HVAuthentication: timeout", no body), and that page goes on refusing the
    // session it refused; other pages still take it.
    std::string refuse;
    // The user of the start-up session (the lock owner it shows to others).
    std::string initialUser = "viewer";
    // Requests whose target holds this text get no answer for stallSeconds (or until the
    // server stops), then a 503.
    std::string stall;
    int stallSeconds = 100;
    // Requests whose target holds this text are answered 404 at once, as for an object the
    // server lost.
    std::string missing;
    // Requests whose target holds its text are taken and never answered (SilentHold.h).
    StandinSilence silence;
    // The libraries the plug-in list offers (each with "<file>.version" beside it, else
    // 1.0.0.0); empty: the list is empty.
    std::string pluginFolder;
    // With https: the server's certificate is written here, for a client to trust it as its
    // authority (the plug-in downloads want a verified connection).
    std::string certificateOut;
    // The port of the DICOM printer on loopback that the printer configuration names (a test's
    // print server); 0 names a fixed stand-in printer nobody serves.
    int printPort = 0;
    // A file whose text the collaboration user list answers as it stands; empty: two fixed
    // users and the asking user at its own address.
    std::string collabList;
    // Faults served at random from a seed (none without one).
    bool faults = false;
    StandinFaultOptions faultOptions;
    // The objects' answers held back in an order drawn from a seed (AnswerOrder.h).
    bool answerOrder = false;
    std::uint64_t answerOrderSeed = 0;
    // Report templates the server starts with: each file of the folder is one, named after the
    // file without its extension, its text what the template manager stores.
    std::string templateFolder;
};

class StandinServer
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit StandinServer(StandinOptions options);
    ~StandinServer();

    // Binds the port; false when it cannot be had.
    bool Bind();
    // Serves until Stop() (blocking).
    void Run();
    bool IsRunning() const;
    void Stop();

    int Port() const { return m_port; }
    std::string BaseAddress() const;
    // The session that the start-up opened (printed for the tests and the first command).
    const std::string& InitialSession() const { return m_initialSession; }

    // Adds a page; pages that need a session refuse requests without a live one.
    void Page(const std::string& method, const std::string& pattern, Handler handler,
        bool needsSession = true);

    // The descriptor of a study: image address list, or one streamed section.
    std::string Descriptor(const std::string& studyUid, bool section) const;

    // The bytes of a frame page name "<uid>_<frame>.<extension>", the extension being "raw",
    // "jpg" or the compressed transfer's, each optionally after "128x128t."; false when unknown.
    bool FrameTransfer(const std::string& name, std::string& bytes);
    // The object as the object page serves it.
    bool ObjectBytes(const StandinObject& object, std::string& bytes);
    // With referencedFrames: makes the answer of every object of the folder now, so that the
    // first request for an object does not wait while all of its frames are read for their
    // bits and ranges (as a server that keeps the pixels apart has those lists at hand).
    void PrepareObjects();

private:
    // The frame reader of an object, shared by the requests for its frames.
    std::shared_ptr<StandinFrameReader> FrameReader(const std::string& path);
    bool HasSession(const httplib::Request& request);
    // The session named by the request's cookie; empty without one.
    static std::string SessionOf(const httplib::Request& request);
    // The refusal and the stall asked for by the options; true when the request was taken.
    bool InjectFault(const httplib::Request& request, httplib::Response& response);
    std::string NewSession(const std::string& user);
    // The user that signed on with the request's session; empty without one.
    std::string UserOf(const httplib::Request& request);
    void AddStudyPages();
    void AddTransferPages();
    void AddUploadPages();
    void AddLockPages();
    void AddSignOnPages();
    // The "HV" lock headers of a study for the request's user: granted (taking the lock when
    // it is free) or held by another user, with the owner and the lock's age.
    bool AnswerLock(const httplib::Request& request, const std::string& study,
        httplib::Response& response);
    void Received(const std::string& line);

    StandinOptions m_options;
    StandinStudyFolder m_folder;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<StandinFaults> m_faults;
    std::unique_ptr<StandinAnswerOrder> m_answerOrder;
    int m_port = 0;
    std::string m_initialSession;
    std::filesystem::file_time_type m_started;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_sessions; // session id -> user
    struct StudyLock {
        std::string user;
        std::string id;
        std::chrono::steady_clock::time_point since;
    };
    std::map<std::string, StudyLock> m_locks; // by study key
    std::map<std::string, std::string> m_templates;
    std::map<std::string, std::string> m_profiles;
    std::vector<std::string> m_received; // one line per upload taken
    std::vector<std::string> m_reportBodies; // every report upload, byte for byte
    int m_nextLockId = 1;
    bool m_refused = false;
    std::set<std::string> m_refusedSessions;
    std::atomic<bool> m_stopping { false };
    // Encoded transfers by name: a client fetches one in several ranges.
    std::mutex m_transferMutex;
    std::map<std::string, std::shared_ptr<const std::string>> m_transfers;
    // The readers of the objects whose frames were asked for last, most recent first.
    std::list<std::pair<std::string, std::shared_ptr<StandinFrameReader>>> m_readers;
};
