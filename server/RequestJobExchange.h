// One exchange of a server request job (the "/cases/" pages that jobs post to or fetch):
// the internet session (session A's, or one of the job's own with the session cookies), the
// request with the client's header block, the proxy password and certificate questions, and
// the whole answer read in 2048-byte pieces.
#pragma once

#include "platform/WinTypes.h"

#include <cstdlib>
#include <memory>
#include <string>

struct CJobExchange {
    // What to send.
    std::string scheme; // "https" in any letter case makes the connection secure
    std::string host;
    WORD port = 0;
    std::string sessionId;
    std::string verb;
    std::string object;
    std::string headers; // the header block and any extra lines
    std::string body;
    // A body built on the heap (the image upload's form) is sent as it is, in place of `body`,
    // and freed with the exchange.
    struct CFree {
        void operator()(BYTE* p) const { std::free(p); }
    };
    std::unique_ptr<BYTE, CFree> heapBody;
    size_t heapBodyLength = 0;
    const char* BodyData() const
    {
        return heapBody ? reinterpret_cast<const char*>(heapBody.get()) : body.data();
    }
    size_t BodyLength() const { return heapBody ? heapBodyLength : body.size(); }
    // An answer reset by the server (12031) is sent once more even when the certificate
    // question is declined.
    bool repeatOnReset = false;

    // What came back.
    bool opened = false; // a request was opened on the connection
    bool finished = false; // sent, the headers queried and the body read to its end
    DWORD status = 0;
    DWORD internetError = 0; // of the last failed send or read
    std::string rawHeaders;
    std::string answer;
};

// Longest answer a job keeps; a longer one fails the exchange.
constexpr size_t kMaxJobAnswer = 16u << 20;

// Runs the exchange; true when it finished (x.finished). Raises and lowers the use count of
// session A around it, closing the raw session when the count drops to 0.
bool RunJobExchange(CJobExchange& x);

// The 300 ms / 2000 ms pause before the next of three attempts (`done` attempts made).
void WaitBeforeNextAttempt(int done);

bool IsHttpsScheme(const std::string& scheme);
