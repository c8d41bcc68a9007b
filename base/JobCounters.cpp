/*
 * Defines the one set of job counters the program shares.
 */
#include "base/JobCounters.h"

CJobCounters g_jobCounters;
