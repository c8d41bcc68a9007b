// What the client tells the server about where it runs: the user's login name, the computer's
// name and a host name's first IPv4 address.
#pragma once

#include <string>

// The login name of the user running the program, at most 256 characters.
std::string GetLoginUserName();
// The computer's name, at most 15 characters (the old NetBIOS length the server expects).
std::string GetLocalComputerName();
// The first IPv4 address of the name as "a.b.c.d"; empty when it has none.
std::string ResolveHostAddress(const std::string& name);
// The running program's file name (the first command-line argument after its last separator).
std::string GetRunningProgramName();
