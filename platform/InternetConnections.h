// Connections kept open between the requests of a session. A set of connections (a curl multi
// handle, whose connection cache keeps them) is lent to one transfer at a time, so no two
// threads use one set at once, and a set serves one session only: what was made through one
// session's proxy and credentials stays with it. A change of the session's proxy, its
// credentials or its authorities retires the sets made before it.
#pragma once

#include <string>

class CInternetSession;

struct CKeptConnections {
    void* multi = nullptr; // CURLM*
    const CInternetSession* session = nullptr;
    unsigned generation = 0;
    std::string origin; // "scheme://host:port" of the transfer it was lent to
};

// A set for a transfer to `origin`: an idle one that served the origin before when there is
// one, else a new one. Its multi is null when curl could not make one.
CKeptConnections LendConnections(const CInternetSession& session, const std::string& origin);
// Takes a set back once its transfer left it: kept for later transfers unless the session's
// settings changed meanwhile (or enough sets are kept), else closed.
void ReturnConnections(CKeptConnections kept);
// Closes the session's idle connections and retires those lent out; with `ending` the
// session forgets its sets.
void RetireConnections(const CInternetSession& session, bool ending);
