// Lock holders and waits of the study model (images, groups, studies).
#pragma once

#include "base/LockHolder.h"

// One 10 ms step of a teardown wait. On the user-interface thread it serves the private
// messages first, so that a worker blocked in a Send to it can finish and let go.
void DcvWaitStep();
