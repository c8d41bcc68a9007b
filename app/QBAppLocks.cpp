#include "app/QBApp.h"

// Interim: plain blocking wait until the private-message queue exists.
BOOL CQBApp::WaitForLock(CSingleLock* lock)
{
    return lock ? lock->Lock() : FALSE;
}

void CQBApp::PumpMessages(UINT, UINT) { }
