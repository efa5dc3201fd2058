// Plane-to-plane transforms for registration: a 3x3 matrix (its ninth
// element 1, not stored) with its inverse, least-squares fits to indexed
// point pairs, and the RANSAC test counts per model. Plain functions over
// plain records: no task, no lock. A fitted transform maps source points
// onto target points.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum GeomTransformModel : int32_t { RIGID = 0, AFFINE = 1, HOMOGRAPHY = 2 };

// A scratch area one estimator shares among its transforms; the homography
// fit hands it to the eigen-solver as its work area.
struct GeomTransformShared {
    void* buffer;
    uint32_t size;
};
inline constexpr uint32_t kGeomTransformScratchBytes = 2048;

struct GeomTransform {
    GeomTransformModel model;
    float forward[8];  // h00 h01 h02 h10 h11 h12 h20 h21
    float inverse[8];
    GeomTransformShared* shared;  // not owned
};

GeomTransformShared* GeomTransformShared_constructor();
void GeomTransformShared_destructor(GeomTransformShared* shared);

GeomTransform* GeomTransform_constructor(int32_t model, GeomTransformShared* shared);
void GeomTransform_destructor(GeomTransform* t);
void GeomTransform_eye(GeomTransform* t);
int GeomTransform_minSupportPoints(const GeomTransform* t);
void GeomTransform_deepCopy(GeomTransform* dst, const GeomTransform* src);
void GeomTransform_setModel(GeomTransform* t, int32_t model);
// 0, or -1 when even the rigid fit failed (the transform then holds the identity).
int GeomTransform_estimate(GeomTransform* t, const float* targetX, const float* targetY, const float* sourceX,
                           const float* sourceY, const uint16_t* indices, int count);
// Tests still to run for `inliers` of `total`; counts outside 1..total are clamped.
int GeomTransform_numTestsToDo(const GeomTransform* t, uint16_t inliers, uint16_t total);
void CelvexVE_GeomTransform_dirs(const float* forward, float* outX, float* outY, const float* inX, const float* inY,
                                 int n);

// Row-major 3x3 helpers. inv3x3Matrix: 0, or -1 on a zero determinant (m unchanged).
int inv3x3Matrix(float* m);
void mul3x3Matrix(float* c, const float* a, const float* b, bool useBlas);

// The fits' own estimators, reachable for tests.
int RigidTransform_estimate(GeomTransform* t, const float* targetX, const float* targetY, const float* sourceX,
                            const float* sourceY, const uint16_t* indices, int count);
int AffineTransform_estimate(GeomTransform* t, const float* targetX, const float* targetY, const float* sourceX,
                             const float* sourceY, const uint16_t* indices, int count);
int HomographyTransform_estimate(GeomTransform* t, const float* targetX, const float* targetY, const float* sourceX,
                                 const float* sourceY, const uint16_t* indices, int count);

// The test-count tables (1024 entries each): samples of 2 at confidence
// 0.99, samples of 4 at 1 - 1e-8.
extern const uint16_t kGeomTestsRigid[1024];
extern const uint16_t kGeomTestsFour[1024];
