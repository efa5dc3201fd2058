// The trace events a piece of a test records, by name: a profiler of its
// own stands in for the body's run (call it on the camera's scheduler).
#pragma once

#include <string>
#include <vector>

#include "framework/timer/timer_manager.h"

namespace camtest {

template <typename Body>
std::vector<std::string> ProfiledEvents(Body body) {
    constexpr int kEvents = 16;
    CTimeProfiler prof(
        "prof", nullptr, kEvents, [] { return 0ull; }, [] { return 1000u; }, [](unsigned int t) { return t; });
    CTimeProfiler* before = CTimeProfiler::instance;
    CTimeProfiler::instance = &prof;
    prof.ProfilingBegin();
    body();
    CTimeProfiler::instance = before;
    std::vector<std::string> names;
    for (int i = prof.First(); i != prof.Write(); i = (i + 1) % kEvents) names.emplace_back(prof.Event(i).name);
    return names;
}

}  // namespace camtest
