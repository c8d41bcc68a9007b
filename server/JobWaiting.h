// Jobs that wait on a server that has gone quiet. Such a job keeps its worker slot, but neither
// its share of the low-priority limit nor its priority counts when the scheduler decides whether
// a waiting job may start, so that one stalled download does not hold back the others.
#pragma once

class CScheduledJob;

// Marks a running job as waiting (or no longer); marking it lets its scheduler start the next
// waiting job at once.
void SetJobWaitingOnPeer(CScheduledJob* job, bool waiting);
