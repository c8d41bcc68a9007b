// A study's life as seen by work that may outlive it (a lock job that reports its answer after
// the study closed): the study while it lives, null once its destruction began. Hold the guard
// while using the study through it.
#pragma once

#include <memory>
#include <mutex>

class CDcvStudy;

struct CStudyLife {
    std::mutex guard;
    CDcvStudy* study = nullptr;
};

// A reference to the study's life record; null for no study.
std::shared_ptr<CStudyLife> StudyLifeOf(const CDcvStudy* study);
