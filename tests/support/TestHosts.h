// What a test asks of whatever serves the core in its test program: the application object in the
// programs that link it, stub hosts in the core's own (tests/support/CoreTestMain.cpp). Each test
// main gives its side, so a fixture works in both.
#pragma once

class CCacheManager;
class CMemoryManager;

// The named locks exist from here on, and the calling thread counts as the GUI thread.
void EnsureTestLocks();

// Lends a manager to the jobs (the caller keeps it); nullptr takes it back without deleting it.
void LendCacheManager(CCacheManager* manager);
void LendMemoryManager(CMemoryManager* manager);
