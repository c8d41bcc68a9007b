/*
 * Defines the single set of job counters the program shares.
 */
#include "app/JobCounters.h"

CJobCounters g_jobCounters;
