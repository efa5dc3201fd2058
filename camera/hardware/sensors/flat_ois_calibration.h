// The stabiliser record's fields the flat module layouts share (the
// IMX343 family's and the IMX303's NVM place them alike), at the byte
// positions the lens control reads: the calibrated gains and hall offsets,
// the four angles and the travel limits.
#pragma once
#include <stdint.h>

namespace flatois {

// +4/+8 the X and Y gains (65536 / g x trunc(fudge x 312.32)), +12/+16 the
// hall offsets (16.16), +28/+30 the drive words over the fudge factor (a
// zero factor taken as 1).
void CalibratedGains(const uint8_t* nvm, uint8_t* record, float fudge);
// +32..+44, radians.
void Angles(const uint8_t* nvm, uint8_t* record);
// +64..+76 from the four end points at 0x3C0 through the gains, angles,
// centres (+20/+24) and offsets scaled by `sigma`; 16 zero bytes give the
// defaults, and no limit lies inside its default.
void TravelLimits(const uint8_t* nvm, uint8_t* record, double sigma);

}  // namespace flatois
