// The open-loop map's clamp indication, as both focus actuators keep it:
// 1 held at the bottom stop; inside the map's codes at or below the middle
// of the laser-linear positions, 1 for g >= -0.25, 2 below; else 0. Over
// the calibration fixture's record (codes 0 to 1000).
#pragma once
#include <stdint.h>

namespace camtest {

struct OpenLoopClampCase {
    float code, g;
    int32_t laserTop;  // the laser-linear bottom is 0: the middle is half this
    uint8_t want;
};

inline constexpr OpenLoopClampCase kOpenLoopClampCases[] = {
    {-1000, 1, 0, 1},           // held at the bottom stop
    {-1000, -1, 400 * 256, 1},  // held there face down too: below the range
    {500, 1, 0, 0},             // inside, above the middle
    {500, 1, 400 * 256, 1},
    {500, -0.25f, 400 * 256, 1},
    {500, -0.3f, 400 * 256, 2},
    {1010, 1, 400 * 256, 0},  // past the range, short of the top stop
};

}  // namespace camtest
