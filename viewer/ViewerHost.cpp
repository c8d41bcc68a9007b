/*
 * Keeps one set of host pointers for the whole viewer and hands them out as references.
 * SetViewerHosts has to run before an accessor is used; each accessor asserts its own pointer, so
 * a test may leave out hosts it never reaches.
 */
#include "viewer/ViewerHost.h"

#include <cassert>

namespace
{

// Installed at start-up, before any panel is made, and replaced only by tests.
CViewerHosts g_viewerHosts;

} // namespace

// Copies the pointers, not the hosts, so these must outlive their installation. Passing the
// returned set back in restores it.
CViewerHosts SetViewerHosts(const CViewerHosts& hosts)
{
    const CViewerHosts previous = g_viewerHosts;
    g_viewerHosts = hosts;
    return previous;
}

CViewerSettings& ViewerSettings()
{
    assert(g_viewerHosts.settings);
    return *g_viewerHosts.settings;
}

CViewerModes& ViewerModes()
{
    assert(g_viewerHosts.modes);
    return *g_viewerHosts.modes;
}

CViewerObjects& ViewerObjects()
{
    assert(g_viewerHosts.objects);
    return *g_viewerHosts.objects;
}

CViewerFrames& ViewerFrames()
{
    assert(g_viewerHosts.frames);
    return *g_viewerHosts.frames;
}

CViewerReports& ViewerReports()
{
    assert(g_viewerHosts.reports);
    return *g_viewerHosts.reports;
}

CViewerPrint& ViewerPrint()
{
    assert(g_viewerHosts.print);
    return *g_viewerHosts.print;
}

CViewerPlugins& ViewerPlugins()
{
    assert(g_viewerHosts.plugins);
    return *g_viewerHosts.plugins;
}

CViewerCollab& ViewerCollab()
{
    assert(g_viewerHosts.collab);
    return *g_viewerHosts.collab;
}
