// What the image transfers ask of the application: quality and compression choices and the
// background activity count.
#include "app/QBApp.h"

#include "base/JobCounters.h"

void CQBApp::EndPrefetchActivity()
{
    LONG left = --g_jobCounters.prefetchActivities;
    if (left < 0)
        g_jobCounters.prefetchActivities = 0;
}
