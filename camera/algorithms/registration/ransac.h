// CRANSAC: one global transform between two point sets, robust against
// wrong correspondences. A plain object run on its caller's task; sampling
// follows a constant key table, so every run on the same input gives the
// same transform bit for bit.
#pragma once
#include <stdint.h>

#include "camera/algorithms/registration/geom_transform.h"
#include "framework/object/object.h"

inline constexpr uint32_t kRegistrationMaxNumCorner = 200;

enum eRansacStatus : int {
    eRansacSuccess = 1,
    eRansacImplausible = 2,
    eRansacTooFewInliers = 3,
    eRansacTooFewPairs = 4,
};

class CRANSAC : public CObject {
public:
    CRANSAC(const char* name, CObject* parent, uint32_t capacity, GeomTransformModel model);
    ~CRANSAC() override;
    CRANSAC(const CRANSAC&) = delete;
    CRANSAC& operator=(const CRANSAC&) = delete;

    // Pair i maps source (srcX[i], srcY[i]) onto target (dstX[i], dstY[i]).
    int Estimation(const int32_t* srcX, const int32_t* srcY, const int32_t* dstX, const int32_t* dstY, uint32_t count,
                   float cx, float cy, bool forceAll);
    int Estimation(const int32_t* srcX, const int32_t* srcY, const int32_t* dstX, const int32_t* dstY, uint32_t count,
                   bool forceAll);
    uint16_t execute_1model(uint32_t count, float threshold, bool forceAll);
    uint16_t getNumInliersFound();
    const GeomTransform* getTransform() const { return mWork.output; }
    const GeomTransform* WorkingTransform() const { return mWorking; }
    float compuateBias(const int32_t* xs, const int32_t* ys, int n, int width, int height, int maxCount,
                       bool withSpread) const;
    float getInlierBias(int width, int height, int maxCount);
    const uint16_t* BestInliers() const { return mWork.bestInliers; }
    const uint16_t* Inliers() const { return mInliers; }
    // Hypotheses the last run accepted (implausible samples not counted).
    uint32_t Hypotheses() const { return mHypotheses; }

    // Every linear coefficient within 1 of the identity's and both
    // translations below 150 in magnitude.
    static bool Plausible(const GeomTransform* t);
    // Consecutive implausible samples after which a run gives up.
    static constexpr uint32_t kMaxRejectedSamples = 1000;

private:
    struct sWorkspace {
        GeomTransform* output;
        float targetX[kRegistrationMaxNumCorner], targetY[kRegistrationMaxNumCorner];
        float sourceX[kRegistrationMaxNumCorner], sourceY[kRegistrationMaxNumCorner];
        float weight[kRegistrationMaxNumCorner];
        uint16_t bestInliers[kRegistrationMaxNumCorner];
    };
    void Setup(uint32_t capacity);
    void Centre(uint32_t count, float sign);
    uint16_t Measure(uint32_t count, uint32_t candidates);
    bool Refit(const uint16_t* points, uint32_t n);
    bool Sample(uint32_t candidates, uint32_t* window, uint64_t* sample);
    bool InliersTooMany();

    GeomTransformModel mModel, mBestModel;
    GeomTransformShared* mShared;
    sWorkspace mWork;
    uint32_t mCapacity;
    uint64_t *mOrder, *mPool;
    float *mMappedX, *mMappedY, *mDistance;
    uint16_t* mInliers;
    uint16_t mInlierCount;
    GeomTransform* mWorking;
    float mCx, mCy;
    int32_t mInlierX[kRegistrationMaxNumCorner], mInlierY[kRegistrationMaxNumCorner];
    float mThreshold;
    uint32_t mCursor;
    uint32_t mHypotheses;
};
