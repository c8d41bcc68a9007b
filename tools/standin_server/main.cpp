// qb_standin_server FOLDER [--port N] [--https] [--user NAME] [--compression NAME] [--frames]
//                   [--refuse TEXT] [--stall TEXT [--stall-seconds N]]
//                   [--silent TEXT [--silent-seconds N]] [--plugins DIR]
//                   [--certificate-out FILE] [--print-port N] [--collab-list FILE]
//                   [--faults SEED [--fault-rates NAME=RATE,...] [--fault-wait SECONDS]
//                    [--fault-log FILE] [--validator etag|modified|none] [--fault-trace]]
//                   [--templates DIR] [--answer-order SEED] [--missing TEXT]
// Serves the DICOM files of FOLDER on loopback; with --frames the objects name their frames by
// reference and the client fetches the frames from the frame page. --refuse answers the first
// request whose target holds TEXT as for an expired session (and keeps refusing that session
// there); --stall leaves requests whose target holds TEXT without an answer for N seconds
// (100 unless given); --templates names a folder whose files are the report templates the
// server starts with; --silent takes requests whose target holds TEXT and never answers them:
// their connection stays open and silent until the client gives up, N seconds passed (when
// given) or the server stops, and is then closed without an answer. --faults serves faults at
// random from SEED (Faults.h names them, with their default rates) and logs each with its time
// and target; --fault-wait is the client's wait for a quiet answer, which the slow and stalled
// answers are measured against. --answer-order holds each study's object, frame and thumbnail
// answers back by object, in an order and with delays drawn from SEED (AnswerOrder.h);
// --missing answers requests whose target holds TEXT with 404. The sign-on password, when one
// is wanted, is read from QB_STANDIN_PASSWORD. Prints one line with the address and the
// start-up session, then serves until it is stopped (SIGINT or SIGTERM).
#include "tools/standin_server/StandinServer.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace
{

StandinServer* g_server = nullptr;
// The signal may land on any of the serving threads while the main thread polls: a lock-free
// atomic, not a volatile flag, makes the store seen there.
std::atomic<int> g_stop { 0 };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores to it");

void OnSignal(int)
{
    g_stop.store(1);
}

int Usage()
{
    std::fprintf(stderr,
        "usage: qb_standin_server FOLDER [--port N] [--https] [--user NAME] "
        "[--compression NAME] [--frames] [--refuse TEXT] [--stall TEXT] [--stall-seconds N] "
        "[--silent TEXT] [--silent-seconds N] "
        "[--plugins DIR] [--certificate-out FILE] [--print-port N] [--collab-list FILE] "
        "[--faults SEED] [--fault-rates NAME=RATE,...] [--fault-wait SECONDS] "
        "[--fault-log FILE] [--validator etag|modified|none] "
        "[--templates DIR] [--answer-order SEED] [--missing TEXT]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    StandinOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc)
            options.port = std::atoi(argv[++i]);
        else if (arg == "--https")
            options.https = true;
        else if (arg == "--user" && i + 1 < argc)
            options.user = argv[++i];
        else if (arg == "--compression" && i + 1 < argc)
            options.compression = argv[++i];
        else if (arg == "--frames")
            options.referencedFrames = true;
        else if (arg == "--refuse" && i + 1 < argc)
            options.refuse = argv[++i];
        else if (arg == "--stall" && i + 1 < argc)
            options.stall = argv[++i];
        else if (arg == "--plugins" && i + 1 < argc)
            options.pluginFolder = argv[++i];
        else if (arg == "--certificate-out" && i + 1 < argc)
            options.certificateOut = argv[++i];
        else if (arg == "--print-port" && i + 1 < argc)
            options.printPort = std::atoi(argv[++i]);
        else if (arg == "--collab-list" && i + 1 < argc)
            options.collabList = argv[++i];
        else if (arg == "--templates" && i + 1 < argc)
            options.templateFolder = argv[++i];
        else if (arg == "--stall-seconds" && i + 1 < argc)
            options.stallSeconds = std::atoi(argv[++i]);
        else if (arg == "--silent" && i + 1 < argc)
            options.silence.text = argv[++i];
        else if (arg == "--silent-seconds" && i + 1 < argc)
            options.silence.seconds = std::atoi(argv[++i]);
        else if (arg == "--faults" && i + 1 < argc) {
            options.faults = true;
            options.faultOptions.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--fault-rates" && i + 1 < argc) {
            if (!options.faultOptions.ParseRates(argv[++i]))
                return Usage();
        } else if (arg == "--fault-wait" && i + 1 < argc)
            options.faultOptions.waitSeconds = std::atoi(argv[++i]);
        else if (arg == "--missing" && i + 1 < argc)
            options.missing = argv[++i];
        else if (arg == "--answer-order" && i + 1 < argc) {
            options.answerOrder = true;
            options.answerOrderSeed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--fault-trace")
            options.faultOptions.trace = true;
        else if (arg == "--fault-log" && i + 1 < argc)
            options.faultOptions.logPath = argv[++i];
        else if (arg == "--validator" && i + 1 < argc) {
            options.faultOptions.validator = argv[++i];
            if (options.faultOptions.validator != "etag"
                && options.faultOptions.validator != "modified"
                && options.faultOptions.validator != "none")
                return Usage();
        } else if (!arg.empty() && arg[0] != '-' && options.folder.empty())
            options.folder = arg;
        else
            return Usage();
    }
    if (options.folder.empty())
        return Usage();
    if (const char* password = std::getenv("QB_STANDIN_PASSWORD"))
        options.password = password;

    try {
        StandinServer server(options);
        if (!server.Bind()) {
            std::fprintf(
                stderr, "cannot listen on %s:%d\n", options.bindAddress.c_str(), options.port);
            return 1;
        }
        g_server = &server;
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        // A connection the client or a fault closed fails the write, never the server.
        std::signal(SIGPIPE, SIG_IGN);
        // A test killed on a timeout takes its server along instead of leaving it serving
        // (and holding whatever the test's own caller had open).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1)
            return 1;
        // Before the address is told: a client's first request finds the answers made.
        server.PrepareObjects();
        // Serving before the address is told: a stop that came before the listening began
        // would be lost, and the listening would never end.
        std::atomic<bool> ended { false };
        std::thread serving([&server, &ended] {
            server.Run();
            ended = true;
        });
        while (!server.IsRunning() && !ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf(
            "%s session %s\n", server.BaseAddress().c_str(), server.InitialSession().c_str());
        std::fflush(stdout);
        while (!g_stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.Stop();
        serving.join();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
