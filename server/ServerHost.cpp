/*
 * Holds one table of host pointers for the server code and hands each host out by reference; the
 * asserts catch a call made before its host was installed.
 */
#include "server/ServerHost.h"

#include <cassert>

namespace
{

// Installed before the workers start and replaced only while none runs.
CServerHosts g_serverHosts;

} // namespace

// Replaces the whole table: a host left null in `hosts` is no longer installed.
CServerHosts SetServerHosts(const CServerHosts& hosts)
{
    const CServerHosts previous = g_serverHosts;
    g_serverHosts = hosts;
    return previous;
}

CServerSessionHost& SessionHost()
{
    assert(g_serverHosts.session);
    return *g_serverHosts.session;
}

CServerJobHost& JobHost()
{
    assert(g_serverHosts.jobs);
    return *g_serverHosts.jobs;
}

CServerUiHost& UiHost()
{
    assert(g_serverHosts.ui);
    return *g_serverHosts.ui;
}

CServerStudyHost& StudyModelHost()
{
    assert(g_serverHosts.studies);
    return *g_serverHosts.studies;
}

CServerReportHost& ReportHost()
{
    assert(g_serverHosts.reports);
    return *g_serverHosts.reports;
}
