// Fitting of the depth engine's matched points (the GMS unit's list):
// the line fitting over the displacements, which estimates the drift of
// the camera pair as a principal-point correction in x and y and a focal
// scale, and the least-squares solve of the epipolar fitting. Both use one
// process-wide set of working buffers (GMSLoopInit / GMSLoopDeInit): a
// fitting whose buffers are missing (an allocation failed) reports every
// correction invalid instead of running.
#pragma once
#include <stdint.h>

using sCIspGMSPoint = uint64_t;

struct sUnpackedGMSPoint {
    float x, y, dx, dy;
};

// False when a buffer could not be allocated (the set is then released).
bool GMSLoopInit();
void GMSLoopDeInit();
bool GMSLoopReady();

void GMSFitLineSimple(unsigned count, const sUnpackedGMSPoint* points, double* distances, double* line);
void GMSRadixSort(unsigned lo, unsigned hi, sUnpackedGMSPoint* points, double* keys, unsigned bit);
void GMSLineFittingCalcScaleOffset(unsigned count, const sCIspGMSPoint* points, double factor, unsigned splitX,
                                   unsigned splitY, double* xOffset, double* scale, double* yOffset, bool* xValid,
                                   bool* scaleValid, bool* yValid);

// The sums of one epipolar pass over M points (a = l0·x1 + l1·y1, r = a + l2).
struct sEpipolarSums {
    double Sa, Saa, Tar, Tr, L0, L1;
};
// Least squares of r + s·a + c = 0: writes s and the shift (tx, ty) along
// the mean epipolar-line normal; false (nothing written) for a singular
// system.
bool GMSSolveEpipolarScaleShift(unsigned M, const sEpipolarSums& sums, double* s, double* tx, double* ty);

// The sort key: v · 1,000,000 truncated to 32 bits (0 for negatives and
// NaN, all ones beyond the range).
uint32_t GMSSortKey(double v);
