#include "data/StudyHost.h"

#include <cassert>

namespace
{

// Installed before the workers start and replaced only while none runs.
CStudyHosts g_studyHosts;

} // namespace

CStudyHosts SetStudyHosts(const CStudyHosts& hosts)
{
    const CStudyHosts previous = g_studyHosts;
    g_studyHosts = hosts;
    return previous;
}

CStudyHost& StudyHost()
{
    assert(g_studyHosts.study);
    return *g_studyHosts.study;
}

CStudyViews& StudyViews()
{
    assert(g_studyHosts.views);
    return *g_studyHosts.views;
}

CTileViews& TileViews()
{
    assert(g_studyHosts.tiles);
    return *g_studyHosts.tiles;
}
