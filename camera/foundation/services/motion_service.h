// CMotionService "motion": the recent device-motion samples the motion
// capture receives, answered by time (exact, interpolated between the two
// samples around it, or the newest when extrapolation is asked), a
// stillness (tripod) detector over the incoming samples, the latest
// proximity states of both message types, and the homography between the
// orientations of two times.
//
// The sample history has one writer (the motion capture's task) and no
// lock: only the newest N - margin - 1 samples are readable, which keeps
// readers away from the slot being written. The proximity states are
// under the service's recursive lock. Only samples of kind 2 carry an
// orientation; others are stored but never matched.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/maths/gvs_math.h"
#include "camera/foundation/records/motion_meta.h"
#include "framework/object/object.h"

class CHistoryRing;
struct _ruz_mutex;

// The distortion record's fields the homography reads: the optical centre
// and the focal length (pixels).
struct sDynDistortionParams {
    static constexpr uint32_t kBytes = 144, kCxAt = 20, kCyAt = 24, kFocalAt = 140;
    uint8_t bytes[kBytes];
};

class CMotionService : public CObject {
public:
    static constexpr uint32_t kDefaultSamples = 1024, kDefaultGap = 21;
    static constexpr uint32_t kValidKind = 2;
    // Stillness: rotations below `still` add the time between samples,
    // above `motion` take it away; the flag is set past `setMs`, cleared
    // below `clearMs`, the time capped at `capMs`.
    struct sTripodDetectionParams {
        float still, motion, minIntervalMs, setMs, clearMs, capMs;
    };
    static constexpr sTripodDetectionParams kTripodDefaults = {0.0002f, 0.001f, 5.0f, 1000.0f, 400.0f, 1500.0f};

    CMotionService(const char* name, CObject* parent, uint32_t samples, uint32_t margin);
    ~CMotionService() override;
    CMotionService(const CMotionService&) = delete;
    CMotionService& operator=(const CMotionService&) = delete;
    using CObject::Info;

    void Reset();
    int AddMotionData(const sMotionDataMeta* sample);
    // lo = hi for an exact match, else the samples around ts; ts 0 the
    // newest. -1 for an empty history, a ts before the oldest readable
    // sample, one past the newest unless `extrapolate` came in true, or a
    // sample without orientation on the way.
    int GetIndexByTs(uint64_t ts, uint64_t& lo, uint64_t& hi, bool& extrapolate) const;
    int GetGravityByTs(uint64_t ts, _sVector3d* out, bool extrapolate) const;
    int GetQuaternionByTs(uint64_t ts, _sQuaternion* out, bool extrapolate) const;
    // 1 and the newest index, 0 (index untouched) when empty.
    int GetLatestIndex(uint64_t& index) const;
    const sMotionDataMeta* GetRawMotionDataByIndex(uint64_t index) const;

    int CheckTripod(const sMotionDataMeta* sample);
    void EnableTripodDetection(bool enable);
    // A parameter of 0.0 keeps its value.
    void SetTripodParams(const sTripodDetectionParams& p);
    const sTripodDetectionParams& TripodParams() const { return mTripod; }
    bool Tripod() const { return mTripodFlag; }
    float StillMs() const { return mStillMs; }

    // A state not newer than its type's newest is refused (-1); the latest
    // copy takes it all the same.
    int AddZovaroState(const sZovaroState* state);
    int GetLatestZovaroState(sZovaroState* out, uint32_t type);

    // The homography of a rotation for the camera `params` describes;
    // -1 and the identity without a focal length or optical centre.
    static int computeHomography(const _sQuaternion& q, const sDynDistortionParams& params, float H[9]);
    // Between the orientations at ts0 and ts1 (H; -1 or -2 and the identity
    // when one is not known), and from the smoothed orientation towards *q
    // to *q (H2); *q becomes the smoothed one when both succeed.
    int computeHomography(uint64_t ts0, uint64_t ts1, const sDynDistortionParams& params, float H[9], float H2[9],
                          _sQuaternion* q, float unused) const;

    static CMotionService* instance;

private:
    const sMotionDataMeta& at(uint64_t k) const { return mSamples[k % mCapacity]; }
    uint64_t oldest() const { return mWritten - (mWindow < mFilled ? mWindow : mFilled); }
    bool readable(uint64_t k) const { return k < mWritten && k >= oldest(); }
    void tripodClear();

    sMotionDataMeta* mSamples;
    uint64_t mWritten = 0;
    uint32_t mFilled = 0, mCapacity, mWindow;
    CHistoryRing* mZovaro[2];
    sZovaroState mLatestZovaro = {};
    uint64_t mLatestZovaroTs = 0;
    _ruz_mutex* mMutex = nullptr;
    bool mTripodEnabled = false, mTripodFlag = false;
    sMotionDataMeta mReference = {};
    float mStillMs = 0.0f;
    sTripodDetectionParams mTripod = kTripodDefaults;
};
