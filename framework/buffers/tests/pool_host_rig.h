// The buffer pools built for the host alone (pool_host_rig.cpp), so that
// the address sanitizer watches their memory.
#pragma once
#include <cstdint>
#include <string>

// What the pools printed through the logger.
extern std::string gPoolPrinted;
// The time-outs waited out, in microseconds (every timed wait times out).
extern int64_t gPoolWaitedUs;
