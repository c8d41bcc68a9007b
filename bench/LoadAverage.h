// The machine's load beside a benchmark's figures: a figure taken on a busy machine says little.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void PrintLoadAverage()
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("Load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}
