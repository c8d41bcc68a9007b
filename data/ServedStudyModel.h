// The study model's side of what the server client asks of it (CServerStudyHost in
// server/ServerHost.h): installed with the other server hosts, by the application at start-up
// or by a test.
#pragma once

class CServerStudyHost;

CServerStudyHost& ServedStudyModel();
