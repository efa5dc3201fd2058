#include "camera/foundation/services/motion_service.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/gravity_source.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/services/history_ring.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/pools/rtos_pool.h"

CMotionService* CMotionService::instance = nullptr;

namespace {

// A ring entry: the state and its time stamp.
struct sZovaroEntry {
    sZovaroState state;
    uint64_t timestamp;
};
static_assert(sizeof(sZovaroEntry) == 32);

constexpr float kHomographyFloor = 0.0001f;
// The share of the way from the smoothed orientation to the newest one.
constexpr float kSmoothing = 0.7808f;

uint64_t stampOf(const sZovaroState& s) {
    uint64_t t;
    memcpy(&t, s.bytes, sizeof t);
    return t;
}

uint64_t stampOf(const uint8_t* entry) {
    uint64_t t;
    memcpy(&t, entry + offsetof(sZovaroEntry, timestamp), sizeof t);
    return t;
}

float floatAt(const sDynDistortionParams& p, uint32_t o) {
    float v;
    memcpy(&v, p.bytes + o, sizeof v);
    return v;
}

void identity(float H[9]) {
    for (int i = 0; i < 9; ++i) H[i] = i % 4 == 0 ? 1.0f : 0.0f;
}

_sQuaternion orientationOf(const sMotionDataMeta& s) { return {s.quat[0], s.quat[1], s.quat[2], s.quat[3]}; }

// The focus drivers' gravity: the newest sample's at time 0.
int driverGravity(uint64_t ts, float* xyz) {
    _sVector3d g;
    if (!CMotionService::instance || CMotionService::instance->GetGravityByTs(ts, &g, false) != 0) return -1;
    xyz[0] = g.x, xyz[1] = g.y, xyz[2] = g.z;
    return 0;
}

}  // namespace

CMotionService::CMotionService(const char* name, CObject* parent, uint32_t samples, uint32_t margin)
    : CObject(name, parent), mCapacity(samples ? samples : kDefaultSamples) {
    const uint32_t gap = margin ? margin + 1 : kDefaultGap;
    mWindow = mCapacity > gap ? mCapacity - gap : 0;
    mSamples = static_cast<sMotionDataMeta*>(_ruzCalloc(mCapacity, sizeof(sMotionDataMeta)));
    for (CHistoryRing*& r : mZovaro) r = new CHistoryRing(mCapacity, mWindow, sizeof(sZovaroEntry));
    mMutex = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    tripodClear();
    instance = this;
    GravitySourceSet(driverGravity);
}

CMotionService::~CMotionService() {
    if (mMutex && CResourcePool::instance) CResourcePool::instance->Return(mMutex);
    for (CHistoryRing*& r : mZovaro) {
        delete r;
        r = nullptr;
    }
    _ruzFree(mSamples);
    if (instance != this) return;
    instance = nullptr;
    GravitySourceSet(nullptr);
}

void CMotionService::tripodClear() {
    mReference = {};
    mTripodFlag = false;
    mStillMs = 0.0f;
}

void CMotionService::Reset() {
    mTripodEnabled = false;
    tripodClear();
    mWritten = 0;
    mFilled = 0;
}

// ---- samples

int CMotionService::AddMotionData(const sMotionDataMeta* sample) {
    if (!sample || !mSamples) return -1;
    mSamples[mWritten % mCapacity] = *sample;
    ++mWritten;
    if (mFilled + 2 < mCapacity) ++mFilled;
    if (mTripodEnabled && sample->packetType == kValidKind) CheckTripod(sample);
    return 0;
}

int CMotionService::GetIndexByTs(uint64_t ts, uint64_t& lo, uint64_t& hi, bool& extrapolate) const {
    if (!mSamples || mWritten == 0) return -1;
    const auto tsOf = [this](uint64_t k) { return at(k).receivedTime; };
    const auto valid = [this](uint64_t k) { return at(k).packetType == kValidKind; };
    return HistoryBracket(oldest(), mWritten - 1, ts, tsOf, valid, false, lo, hi, extrapolate);
}

int CMotionService::GetGravityByTs(uint64_t ts, _sVector3d* out, bool extrapolate) const {
    uint64_t lo = 0, hi = 0;
    if (!out || GetIndexByTs(ts, lo, hi, extrapolate) != 0) return -1;
    const sMotionDataMeta& a = at(lo);
    if (lo == hi || extrapolate) {
        *out = {a.gravity[0], a.gravity[1], a.gravity[2]};
        return 0;
    }
    const sMotionDataMeta& b = at(hi);
    const float f = static_cast<float>(ts - a.receivedTime) / static_cast<float>(b.receivedTime - a.receivedTime);
    *out = {a.gravity[0] + (b.gravity[0] - a.gravity[0]) * f, a.gravity[1] + (b.gravity[1] - a.gravity[1]) * f,
            a.gravity[2] + (b.gravity[2] - a.gravity[2]) * f};
    return 0;
}

int CMotionService::GetQuaternionByTs(uint64_t ts, _sQuaternion* out, bool extrapolate) const {
    uint64_t lo = 0, hi = 0;
    if (!out || GetIndexByTs(ts, lo, hi, extrapolate) != 0) return -1;
    const _sQuaternion a = orientationOf(at(lo));
    if (lo == hi || extrapolate) {
        *out = a;
        return 0;
    }
    const _sQuaternion b = orientationOf(at(hi));
    const float f =
        static_cast<float>(ts - at(lo).receivedTime) / static_cast<float>(at(hi).receivedTime - at(lo).receivedTime);
    *out = GVSInterpolateQuaternionsByAngle(&a, &b, f, 0.0);
    return 0;
}

int CMotionService::GetLatestIndex(uint64_t& index) const {
    if (mWritten == 0) return 0;
    index = mWritten - 1;
    return 1;
}

const sMotionDataMeta* CMotionService::GetRawMotionDataByIndex(uint64_t index) const {
    if (!mSamples || !readable(index) || at(index).packetType != kValidKind) return nullptr;
    return &at(index);
}

// ---- stillness

int CMotionService::CheckTripod(const sMotionDataMeta* sample) {
    if (!sample || sample->packetType != kValidKind) return -1;
    const _sQuaternion ref = orientationOf(mReference), now = orientationOf(*sample);
    const _sQuaternion d = GVSMultiplyByInverseOfQuaternion(&ref, &now);
    if (!CSystemConfigurator::instance || mReference.receivedTime == 0) {
        tripodClear();
        mReference = *sample;
        return 0;
    }
    const float dt = static_cast<float>(ClockToMicroSecondConvert(
                         static_cast<uint32_t>(sample->receivedTime - mReference.receivedTime))) /
                     1000.0f;
    if (dt <= mTripod.minIntervalMs) return 0;
    mReference = *sample;
    const double m = fmax(fabs(d.x), fmax(fabs(d.y), fabs(d.z)));
    if (m < mTripod.still) {
        mStillMs += dt;
        if (mStillMs > mTripod.setMs) {
            mTripodFlag = true;
            if (mStillMs > mTripod.capMs) mStillMs = mTripod.capMs;
        }
    } else if (m > mTripod.motion) {
        mStillMs = dt > mStillMs ? 0.0f : mStillMs - dt;
        if (mStillMs < mTripod.clearMs) mTripodFlag = false;
    }
    return 0;
}

void CMotionService::EnableTripodDetection(bool enable) {
    if (enable && !mTripodEnabled) tripodClear();
    mTripodEnabled = enable;
}

void CMotionService::SetTripodParams(const sTripodDetectionParams& p) {
    const auto take = [](float& to, float v) {
        if (v != 0.0f) to = v;
    };
    take(mTripod.still, p.still);
    take(mTripod.motion, p.motion);
    take(mTripod.minIntervalMs, p.minIntervalMs);
    take(mTripod.setMs, p.setMs);
    take(mTripod.clearMs, p.clearMs);
    take(mTripod.capMs, p.capMs);
}

// ---- proximity states

int CMotionService::AddZovaroState(const sZovaroState* state) {
    if (!state) return -1;
    CScopedLock lock(mMutex);
    mLatestZovaro = *state;
    mLatestZovaroTs = stampOf(*state);
    CHistoryRing* r = mZovaro[state->MessageType() == 0 ? 0 : 1];
    if (!r->Valid()) return -1;
    if (!r->Empty() && stampOf(r->At(r->Newest())) >= mLatestZovaroTs) return -1;
    const sZovaroEntry e = {*state, mLatestZovaroTs};
    r->Add(&e);
    return 0;
}

int CMotionService::GetLatestZovaroState(sZovaroState* out, uint32_t type) {
    if (!out) return -1;
    CScopedLock lock(mMutex);
    const CHistoryRing* r = mZovaro[type == 0 ? 0 : 1];
    if (r->Empty()) return -1;
    int result = -1;
    if (r->Readable(r->Newest())) {
        memcpy(&mLatestZovaro, r->At(r->Newest()), sizeof mLatestZovaro);
        mLatestZovaroTs = stampOf(mLatestZovaro);
        result = 0;
    }
    *out = mLatestZovaro;
    return result;
}

// ---- homographies

int CMotionService::computeHomography(const _sQuaternion& q, const sDynDistortionParams& params, float H[9]) {
    const float f = floatAt(params, sDynDistortionParams::kFocalAt);
    const float cx = floatAt(params, sDynDistortionParams::kCxAt), cy = floatAt(params, sDynDistortionParams::kCyAt);
    if (!(f > 0.0f) || !(cx > 0.0f) || !(cy > 0.0f)) {
        identity(H);
        return -1;
    }
    float R[9], RP[9], Rc[9];
    GVSRotationMatrixFromQuaternion(R, &q);
    // The sensor's axes against the motion's: x and y swapped and every
    // axis turned.
    const float P[9] = {0, -1, 0, -1, 0, 0, 0, 0, -1};
    GVSMatrix3x3Multiply(P, R, RP);
    GVSMatrix3x3Multiply(RP, P, Rc);
    const float K[9] = {f, 0, cx, 0, f, cy, 0, 0, 1};
    const float Ki[9] = {1.0f / f, 0, -cx / f, 0, 1.0f / f, -cy / f, 0, 0, 1};
    float RK[9];
    GVSMatrix3x3Multiply(Rc, Ki, RK);
    GVSMatrix3x3Multiply(K, RK, H);
    if (H[8] > kHomographyFloor) {
        for (int i = 0; i < 8; ++i) H[i] /= H[8];
        H[8] = 1.0f;
    }
    return 0;
}

int CMotionService::computeHomography(uint64_t ts0, uint64_t ts1, const sDynDistortionParams& params, float H[9],
                                      float H2[9], _sQuaternion* q, float) const {
    _sQuaternion q0, q1;
    if (GetQuaternionByTs(ts0, &q0, false) != 0) {
        identity(H);
        return -1;
    }
    if (GetQuaternionByTs(ts1, &q1, false) != 0) {
        identity(H);
        return -2;
    }
    const _sQuaternion d = GVSMultiplyByInverseOfQuaternion(&q0, &q1);
    const int r1 = computeHomography(d, params, H);
    if (!q || !H2) return r1;
    const _sQuaternion qs = GVSInterpolateQuaternionsByAngle(&q0, q, kSmoothing, 0.0);
    const _sQuaternion ds = GVSMultiplyByInverseOfQuaternion(&qs, q);
    const int r2 = computeHomography(ds, params, H2);
    if (r1 >= 0 && r2 >= 0) *q = qs;
    return r1 < r2 ? r1 : r2;
}
