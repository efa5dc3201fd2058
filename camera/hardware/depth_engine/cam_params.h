// The calibrated camera model of all depth geometry and the geometry on
// it: radial distortion by table, transfer of a pixel between cameras
// through a plane, the plane-induced homography, the fundamental matrix,
// the radial correction tables of the Dsc, prediction and Rgs blocks, the
// cubic kernel and the aspect-ratio tests. Double precision throughout.
//
// Pixel (x, y) and physical image coordinates (u, v): u = p·x − cx,
// v = p·y − cy. A camera-frame point X_c is R·X_c + t in the common frame.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace MathLibs {

template <typename T>
struct _CamParams {
    T focalLength;
    T principalX, principalY;
    uint32_t lutCount;
    T* undistortedRadius;  // table A, ascending
    T* distortedRadius;    // table B
    T pixelPitch;
    T translation[3];
    T rotationAngles[3];
    T rotation[9];  // row-major
    T maxRadius;
    uint32_t sourceWidth, sourceHeight;
    uint32_t procWidth, procHeight;
};

}  // namespace MathLibs

using CamParams = MathLibs::_CamParams<double>;

template <unsigned M, unsigned N, typename T>
struct MatrixMxN {
    T m[M][N];
};
using Mat3 = MatrixMxN<3, 3, double>;
using Vec3 = MatrixMxN<1, 3, double>;

// Run-time sized, owned row-major storage (point sets: a coordinate a row).
class DynMatrix {
public:
    DynMatrix(uint32_t rows, uint32_t cols);
    ~DynMatrix();
    DynMatrix(const DynMatrix&) = delete;
    DynMatrix& operator=(const DynMatrix&) = delete;
    bool Valid() const { return mData != nullptr; }
    uint32_t Rows() const { return mRows; }
    uint32_t Cols() const { return mCols; }
    double& operator()(uint32_t r, uint32_t c) { return mData[r * mCols + c]; }
    double operator()(uint32_t r, uint32_t c) const { return mData[r * mCols + c]; }
    double* Data() { return mData; }

private:
    uint32_t mRows, mCols;
    double* mData;
};

inline constexpr uint32_t kLutEntries = 256;

bool AllocCamParams(CamParams& cam);
void FreeCamParams(CamParams& cam);
void CopyCamParams(const CamParams& src, CamParams& dst, bool allocate);
void CopyDistortionLut(const CamParams& src, CamParams& dst);
// Sets both tables to the two-entry identity (0, 1).
void SetIdentityLut(CamParams& cam);

// One-dimensional interpolation over an ascending table, extrapolating
// along the end intervals.
double InterpTable(const double* xs, const double* ys, uint32_t n, double q);
double InterpTableUniform(const double* xs, const double* ys, uint32_t n, double q, bool direct);
// Radial mapping of a 2 × N point set: tableP is the distorted-radius
// table, tableQ the undistorted one; forward (inverse false) maps
// undistorted to distorted radii.
void ApplyRadialLut(const DynMatrix& points, const double* tableP, const double* tableQ, uint32_t n, DynMatrix& out,
                    bool clamp, bool inverse, bool linearScan, double clampRadius, bool uniform);
// Projects 3 × N common-frame points into `dst`'s pixels.
void ProjectPointsToCam(const CamParams& dst, const DynMatrix& X, double* outX, double* outY);

void RegsUpdate_ApplyHomographyBetweenCams(const double& planeDistance, const Vec3& normal, const CamParams& src,
                                           const CamParams& dst, double x, double y, double& outX, double& outY);
void RegsUpdate_calcHomographyCoefficients(const CamParams& src, const CamParams& dst, const Vec3& normal,
                                           double planeDistance, Mat3& H);
void RegsUpdate_calcHomographyCoefficients(const CamParams& src, const CamParams& dst, double depth, Mat3& H);
void RegsUpdate_CalcFundamentalMatrix(const CamParams& cam1, const CamParams& cam2, Mat3& F);

// The radial correction table: N entries of the relative radial change
// (plus `bias`), limited to ±`limit`. Null when memory ran out; the caller
// frees it with FreeLut.
double* RegsUpdate_buildLUTForDUC1100(uint32_t n, const double* tableA, const double* tableB, uint32_t N,
                                      uint32_t fracBits, double pitch, uint32_t spare, double bias, double limit,
                                      double spare2, double spare3, uint32_t scaleBits, bool useB, double* scaleOut,
                                      int fineBits, int coarseBits, int topOverride);
void FreeLut(double* table);

double JustCubic(double x);
void cubicCoeff(const double* offsets, double scale, unsigned count, double* out);
bool is16_9(uint16_t w, uint16_t h);
bool is4_3(uint16_t w, uint16_t h);

// Small matrix helpers shared by the stage geometry.
Mat3 MatMul(const Mat3& a, const Mat3& b);
Mat3 Transpose(const Mat3& a);
Mat3 Rotation(const CamParams& cam);
Mat3 PixelIntrinsics(const CamParams& cam);         // K′
Mat3 PixelIntrinsicsInverse(const CamParams& cam);  // K′⁻¹
