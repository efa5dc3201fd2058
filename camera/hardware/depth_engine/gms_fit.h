// Fitting of the depth engine's matched points (the GMS unit's list):
// the line fitting over the displacements, which estimates the drift of
// the camera pair as a principal-point correction in x and y and a focal
// scale, and the least-squares solve of the epipolar fitting. Both use one
// process-wide set of working buffers (GMSLoopInit / GMSLoopDeInit): a
// fitting whose buffers are missing (an allocation failed) reports every
// correction invalid instead of running.
#pragma once
#include <stdint.h>

#include "camera/hardware/depth_engine/cam_params.h"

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

// Two rows of point coordinates (x then y, pointCount each); the fittings'
// matrices wrap loop buffers and never own them.
template <unsigned R, typename T>
struct MatrixNxPts {
    virtual ~MatrixNxPts() {
        if (ownsValues) delete[] values;
        rowCount = pointCount = 0;
    }
    T* values = nullptr;
    uint32_t rowCount = 0, pointCount = 0;
    bool ownsValues = false;
};

// The camera pair: the first model's pose is the pair's relative pose
// (p2ᵀ·[t]×·R·p1 = 0), its processing size the point grid's frame.
struct RUCalibration {
    CamParams cam[2];
};

unsigned GNSFitEpipolarConstraint1stPass(unsigned count, const sCIspGMSPoint* points, MatrixNxPts<2u, double>& first,
                                         MatrixNxPts<2u, double>& second, const RUCalibration* calib,
                                         unsigned short xOffset, const MatrixMxN<3u, 3u, double>& E, double* residuals,
                                         double* s, double* tx, double* ty, bool fullMode);
void GMSRadixSort_UndistPoints(unsigned count, MatrixNxPts<2u, double>* first, MatrixNxPts<2u, double>* second,
                               double* keys);
void GMSEpipolarConstraintFittingCalcScaleOffset(unsigned count, const sCIspGMSPoint* points,
                                                 const RUCalibration* calib, double* scale, double* ppx, double* ppy,
                                                 bool* ppxValid, bool* scaleValid, bool* ppyValid, short xOffset,
                                                 bool fullMode);
// The radial correction of the first pass: a distorted radius of (X, Y)
// (physical units about the principal point) to its undistorted one.
void GMSRadialCorrect(const CamParams& cam, double& X, double& Y);
