/*
 * Matches camera modules to lens calibrations, turns DAC codes into lens positions, and keeps
 * timed histories of stabilisation, focus and absolute positions. Module ids and the host's
 * calibration items may arrive in either order: the first kind is stored and the match is tried
 * when the other comes. The histories take only strictly rising time stamps and are searched by
 * time through HistoryBracket. Averages for x and y come from running integrals stored with each
 * entry, while the focus average integrates each move's ramp on request. One mutex covers the
 * histories and the calibration updates.
 */
#include "camera/foundation/services/lens_service.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/services/history_ring.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

CLensService* CLensService::instance = nullptr;

namespace {

constexpr float kGravityFactor = 36.67f;
constexpr uint32_t kMaxCode = 255;
// The integrals' time unit: 1/262144 s.
constexpr uint64_t kIntegralUnitsPerSecond = 262144;
// The five coefficients at 1544 take 20 bytes, so the gravity factor follows at 1564.
constexpr uint32_t kDebugVersion = 0x10001, kDebugCountAt = 4, kDebugCalibratedAt = 6, kDebugRecordsAt = 8,
                   kDebugCoefficientsAt = 1544, kDebugGravityAt = 1564;
// Offsets of the host's set and get messages.
constexpr uint32_t kSetLensAt = 12, kSetActuatorAt = 16, kSetSensorAt = 20, kSetIntegratorAt = 24,
                   kSetCoefficientsAt = 28, kSetC4At = 44, kSetGravityAt = 48;
// The reply carries a valid word at 12, which puts each later field 4 bytes beyond its place in
// the set message.
constexpr uint32_t kGetValidAt = 12, kGetLensAt = 16, kGetActuatorAt = 20, kGetSensorAt = 24, kGetIntegratorAt = 28,
                   kGetCoefficientsAt = 32, kGetC4At = 48, kGetGravityAt = 52;
constexpr uint32_t kIdNibble = 0xF0;
// GetAvgZPos returns this when the start of its window falls in a later move than the end.
constexpr int kAvgNoSpan = -8;

// The position is two straight lines over the DAC code: c0 is the code where the second takes
// over, c1 and c2 are intercept and slope below it, c3 and c4 from it on.
constexpr sLensCalibrationItem item(uint32_t lens, uint32_t actuator, uint32_t sensor, uint8_t integrator, float c0,
                                    float c1, float c2, float c3, float c4) {
    return {lens, actuator, {}, sensor, integrator, 1, {}, {c0, c1, c2, c3, c4}, 0.0f, kGravityFactor, {}};
}

constexpr uint32_t kTableItems = 5;
constexpr sLensCalibrationItem kTableA[kTableItems] = {
    item(0x10, 0x10, 0x237, 0x10, 48, 2746.7f, 0.8952f, 2749.6f, 0.9086f),
    item(0x10, 0x20, 0x237, 0x10, 28, 2766.6f, 0.3263f, 2752.2f, 0.9899f),
    item(0x10, 0x20, 0x237, 0x20, 24, 2760.6f, 0.5059f, 2753.1f, 0.9893f),
    item(0x20, 0x20, 0x237, 0x10, 24, 2738.1f, 0.0086f, 2717.1f, 1.0286f),
    item(0x10, 0x10, 0x237, 0x20, 32, 2765.1f, 0.0986f, 2738.4f, 1.0716f),
};
constexpr sLensCalibrationItem kTableB[kTableItems] = {
    item(0x10, 0x10, 0x237, 0x10, 48, 2746.7f, 0.8952f, 2749.6f, 0.9086f),
    item(0x10, 0x20, 0x237, 0x10, 48, 2757.2f, 0.9139f, 2764.8f, 0.7499f),
    item(0x10, 0x20, 0x237, 0x20, 48, 2748.3f, 1.019f, 2761.1f, 0.7745f),
    item(0x30, 0x20, 0x237, 0x20, 48, 2722.4f, 0.564f, 2709.9f, 0.8161f),
    item(0x30, 0x20, 0x237, 0x10, 48, 2726.3f, 0.5577f, 2715.2f, 0.7924f),
};
constexpr sLensCalibrationItem kTableC[kTableItems] = {
    item(0x20, 0x20, 0x229, 0x10, 48, 2956.4f, 0.1069f, 2919.8f, 0.9021f),
    item(0x10, 0x20, 0x229, 0x10, 52, 2940.8f, 0.2074f, 2903.8f, 0.9461f),
    item(0x10, 0x20, 0x229, 0x20, 48, 2938.9f, 0.101f, 2904.9f, 0.7923f),
    item(0x10, 0x10, 0x229, 0x20, 48, 2950.0f, 0.0596f, 2902.8f, 1.0433f),
    item(0x10, 0x10, 0x229, 0x10, 52, 2947.0f, 0.0689f, 2897.0f, 1.0106f),
};

// The candidates of the board: a built-in table, or none (the host's items).
const sLensCalibrationItem* builtInTable(uint32_t platform) {
    // A board listed here uses its built-in table alone; SetSensorModuleInfo searches the host's
    // items only when this returns null.
    if (platform == 37 || platform == 56 || platform == 57 || (platform >= 59 && platform <= 62)) return kTableC;
    if (platform == 26) return kTableA;
    if (platform == 42) return kTableB;
    return nullptr;
}

// An item id of 0 matches any module. Otherwise only bits 4 to 7 count: item 0x10 agrees with
// module 0x1F but not with 0x20.
bool nibbleAgrees(uint32_t itemId, uint32_t moduleId) {
    return itemId == 0 || (itemId & kIdNibble) == (moduleId & kIdNibble);
}

// The stricter test for a host item that arrives after the module ids are known; 0 again matches
// any module.
bool exactAgrees(uint32_t itemId, uint32_t moduleId) { return itemId == 0 || itemId == moduleId; }

// Copying the bytes lets a field be read at any offset, without alignment or aliasing rules being
// broken.
template <typename T>
T get(const uint8_t* p, uint32_t o) {
    T v;
    memcpy(&v, p + o, sizeof v);
    return v;
}

template <typename T>
void put(uint8_t* p, uint32_t o, T v) {
    memcpy(p + o, &v, sizeof v);
}

// The host sends fractions as integers scaled by 65536, so 98304 reads as 1.5.
float fromQ16(int32_t v) { return static_cast<float>(v) / 65536.0f; }

uint64_t frequency() { return IspTimestampFrequency(); }

// Ticks in the integrals' unit; 0 without a known time base.
uint64_t integralUnits(uint64_t ticks) {
    // The product needs 128 bits because in 64 it would wrap from 2^46 ticks on. With a 1 MHz time
    // base, 1000 ticks give 262 units, rounded down.
    const uint64_t f = frequency();
    return f ? static_cast<uint64_t>(static_cast<unsigned __int128>(ticks) * kIntegralUnitsPerSecond / f) : 0;
}

// The index is not checked here; callers test Readable or take the newest entry of a ring that is
// not empty.
const _sLenPositionZ& zAt(const CHistoryRing& r, uint64_t k) {
    return *reinterpret_cast<const _sLenPositionZ*>(r.At(k));
}

}  // namespace

// Handed out by GetLenCharacterizationData for a channel without calibration; GetLenPosition
// refuses such a channel instead.
const sLensCalibrationItem CLensService::kDefaultRecord = item(0, 0, 4, 0x03, 48, 2742.1f, 0.9846f, 2750.2f, 0.7917f);

CLensService::CLensService(const char* name, CObject* parent, uint32_t capacity, uint32_t margin)
    : CObject(name, parent), mCapacity(capacity ? capacity : kDefaultCapacity) {
    // A margin of 20 keeps 21 entries out of reach, so a capacity of 100 gives a window of 79.
    // When the capacity does not exceed the gap, the window is 0 and no entry is readable.
    const uint32_t gap = margin ? margin + 1 : kDefaultGap;
    mWindow = mCapacity > gap ? mCapacity - gap : 0;
    mItems = static_cast<sLensCalibrationItem*>(_ruzCalloc(kHostItems, sizeof(sLensCalibrationItem)));
    // One block holds all channels' x/y entries; channel c starts at c * mCapacity.
    mXY = static_cast<sXYEntry*>(_ruzCalloc(uint64_t{kChannels} * mCapacity, sizeof(sXYEntry)));
    for (uint32_t c = 0; c < kChannels; ++c) {
        mZ[c] = new CHistoryRing(mCapacity, mWindow, sizeof(_sLenPositionZ));
        mAps[c] = new CHistoryRing(mCapacity, mWindow, sizeof(_sLenPositionAPS));
    }
    mMutex = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    instance = this;
}

CLensService::~CLensService() {
    _ruzFree(mItems);
    _ruzFree(mXY);
    if (mMutex && CResourcePool::instance) CResourcePool::instance->Return(mMutex);
    for (uint32_t c = 0; c < kChannels; ++c) {
        delete mZ[c];
        delete mAps[c];
        mZ[c] = mAps[c] = nullptr;
    }
    // A service constructed later may have taken over the pointer, so only the one it names clears
    // it.
    if (instance == this) instance = nullptr;
}

// ---- calibration

void CLensService::SetSensorModuleInfo(uint64_t ch, uint32_t sensorId, uint32_t lensId, uint32_t actuatorId,
                                       uint32_t integratorId) {
    if (ch >= kChannels) return;
    CScopedLock lock(mMutex);
    // The ids are kept even when nothing matches below, because a host item that arrives later is
    // compared with them.
    mModule[ch] = {1, lensId, actuatorId, sensorId, integratorId};
    const sLensCalibrationItem* table = builtInTable(FW_platformID);
    const sLensCalibrationItem* list = table ? table : mItems;
    const uint32_t count = table ? kTableItems : mItemCount;
    // The first item that agrees wins, so the order of the list matters. The sensor id must match
    // in full, the other three only in their high nibble.
    for (uint32_t i = 0; list && i < count; ++i) {
        const sLensCalibrationItem& it = list[i];
        if ((it.sensorId != 0 && it.sensorId != sensorId) || !nibbleAgrees(it.lensId, lensId) ||
            !nibbleAgrees(it.integratorInfo, integratorId) || !nibbleAgrees(it.actuatorId, actuatorId))
            continue;
        mBlock[ch] = it;
        mCalibrated[ch] = 1;
        CLogger::Print(
            "Matched one here for the sensorId (%x) lenID (%d) actuatorId (%d) integratorId (%d) in item "
            "%d\n",
            sensorId, lensId, actuatorId, integratorId, i);
        return;
    }
}

// Takes one calibration item from a host message, which must be at least 52 bytes long because the
// last field read starts at 48. Once the item list is full, further messages are ignored.
void CLensService::SetLensCalibrationInfo(uint64_t ch, const uint8_t* set) {
    if (ch >= kChannels || !set || !mItems) return;
    CScopedLock lock(mMutex);
    if (mItemCount >= kHostItems) return;
    sLensCalibrationItem& it = mItems[mItemCount];
    // The slot may still hold an item that was tried against a known module and not counted, so it
    // is cleared before it is filled.
    it = {};
    it.lensId = get<uint32_t>(set, kSetLensAt);
    it.actuatorId = get<uint32_t>(set, kSetActuatorAt);
    it.sensorId = get<uint32_t>(set, kSetSensorAt);
    // Only the low 8 bits of the integrator word are kept.
    it.integratorInfo = static_cast<uint8_t>(get<uint32_t>(set, kSetIntegratorAt));
    it.lensCoefficientsValid = 1;
    for (uint32_t k = 0; k < 4; ++k) it.lensCoefficients[k] = fromQ16(get<int32_t>(set, kSetCoefficientsAt + 4 * k));
    it.lensCoefficients[4] = fromQ16(get<int32_t>(set, kSetC4At));
    it.gravityFactor = static_cast<float>(get<uint32_t>(set, kSetGravityAt)) / 65536.0f;
    const sModule& m = mModule[ch];
    // Without module ids there is nothing to compare with, so the item is counted and waits for
    // SetSensorModuleInfo.
    if (!m.valid) {
        ++mItemCount;
        return;
    }
    // With the ids known the item is tried at once and mItemCount does not rise, so the next
    // message reuses the slot. A channel that is already calibrated keeps its block.
    if (mCalibrated[ch] || !exactAgrees(it.sensorId, m.sensorId) || !exactAgrees(it.lensId, m.lensId) ||
        !exactAgrees(it.actuatorId, m.actuatorId) || !exactAgrees(it.integratorInfo, m.integratorId))
        return;
    CLogger::Print(
        "Matched one here for the sensorId (0x%x) lenID (0x%x) actuatorId (%d) integratorId (%d) in item "
        "%d\n",
        it.sensorId, it.lensId, it.actuatorId, it.integratorInfo, mItemCount);
    mBlock[ch] = it;
    mCalibrated[ch] = 1;
}

// Writes the channel's calibration into the host's reply, whose last field ends at byte 56.
// Without a calibration only the valid word is written, as 0, and the other fields keep what they
// held.
void CLensService::GetLensCalibrationInfo(uint64_t ch, uint8_t* get) {
    if (!get) return;
    CScopedLock lock(mMutex);
    if (ch >= kChannels || !mModule[ch].valid || !mCalibrated[ch]) {
        put<uint32_t>(get, kGetValidAt, 0);
        return;
    }
    const sLensCalibrationItem& b = mBlock[ch];
    put<uint32_t>(get, kGetValidAt, 1);
    put<uint32_t>(get, kGetLensAt, b.lensId);
    put<uint32_t>(get, kGetActuatorAt, b.actuatorId);
    put<uint32_t>(get, kGetSensorAt, b.sensorId);
    put<uint32_t>(get, kGetIntegratorAt, b.integratorInfo);
    for (uint32_t k = 0; k < 4; ++k)
        put<int32_t>(get, kGetCoefficientsAt + 4 * k, static_cast<int32_t>(b.lensCoefficients[k] * 65536.0f));
    // The conversion cuts off what lies below 1/65536, so a value read back can be slightly nearer
    // to zero than the one in use.
    put<int32_t>(get, kGetC4At, static_cast<int32_t>(b.lensCoefficients[4] * 65536.0f));
    put<int32_t>(get, kGetGravityAt, static_cast<int32_t>(b.gravityFactor * 65536.0f));
}

const uint8_t* CLensService::GetLenCharacterizationData(uint64_t ch) const {
    if (ch >= kChannels) return nullptr;
    const sLensCalibrationItem& r = mCalibrated[ch] ? mBlock[ch] : kDefaultRecord;
    // The pointer leads into the service's own record, starting at its reserved field. It is not a
    // snapshot: a later match rewrites the block behind it, and it must not be used after the
    // service is gone.
    return reinterpret_cast<const uint8_t*>(&r) + offsetof(sLensCalibrationItem, reserved);
}

// Corrects the DAC code for gravity, limits and rounds it, then applies the line for its range.
// With gravity factor 36.67, code 100 and gravity 1 give 63.33, rounded to 63; with c0 = 48, c3 =
// 2749.6 and c4 = 0.9086 the position is 2749.6 + 63 * 0.9086, about 2806.84.
int CLensService::GetLenPosition(float* out, uint64_t ch, uint32_t dac, float gravity) const {
    if (!out || ch >= kChannels || !mCalibrated[ch]) return -1;
    const sLensCalibrationItem& b = mBlock[ch];
    float v = static_cast<float>(dac) - b.gravityFactor * gravity;
    // The limits come before the rounding because converting a negative float to an unsigned
    // integer is undefined.
    v = v < 0.0f ? 0.0f : v > static_cast<float>(kMaxCode) ? static_cast<float>(kMaxCode) : v;
    const float code = static_cast<float>(static_cast<uint32_t>(v + 0.5f));
    const float* c = b.lensCoefficients;
    *out = code < c[0] ? c[1] + code * c[2] : c[3] + code * c[4];
    return 0;
}

void CLensService::Info() const {
    const RuzOutputter print = Out();
    // Only channel 0 is printed, and nothing when it has no calibration.
    if (!mCalibrated[0] || !print) return;
    const sLensCalibrationItem& b = mBlock[0];
    print(" pSetFileList[%d].actuatorId = 0x%x\n", 0, b.actuatorId);
    print(" pSetFileList[%d].lensId = 0x%x\n", 0, b.lensId);
    print(" pSetFileList[%d].value.gravityFactor = %f\n", 0, static_cast<double>(b.gravityFactor));
    print(" pSetFileList[%d].value.integratorInfo = 0x%x\n", 0, b.integratorInfo);
    print(" pSetFileList[%d].value.sensorID = 0x%x\n", 0, b.sensorId);
    print(" pSetFileList[%d].value.lensCoefficientsValid = 0x%d\n", 0, b.lensCoefficientsValid);
    for (int k = 0; k < 5; ++k)
        print(" pSetFileList[%d].value.lensCoefficients[%d] = %f\n", 0, k, static_cast<double>(b.lensCoefficients[k]));
}

// ---- stabilisation positions

uint64_t CLensService::xyOldest(uint64_t ch) const {
    // With 100 entries written, 98 filled and a window of 79 this gives 21, so entries 21 to 99
    // are readable.
    return mXYWritten[ch] - (mWindow < mXYFilled[ch] ? mWindow : mXYFilled[ch]);
}

// Stores a stabilisation sample together with running integrals of x and y over time, which let
// GetAvgXYPos average any readable stretch from its two end entries alone. A sample no later than
// the newest is refused with -1.
int CLensService::AddLenXYPos(uint64_t ch, const _sLenPositionXY* p) {
    if (ch >= kChannels || !p || !mXY) return -1;
    CScopedLock lock(mMutex);
    sXYEntry e = {p->x, p->y, {}, p->timestamp, 0, 0, 0, 0};
    memcpy(e.carried, p->carried, sizeof e.carried);
    if (mXYWritten[ch]) {
        const sXYEntry& prev = xy(ch, mXYWritten[ch] - 1);
        if (p->timestamp <= prev.timestamp) return -1;
        const float k = static_cast<float>(integralUnits(p->timestamp - prev.timestamp));
        // The sums continue from the previous entry; the first entry after a start or a reset
        // begins at 0.
        e.xPlus = prev.xPlus, e.xMinus = prev.xMinus, e.yPlus = prev.yPlus, e.yMinus = prev.yMinus;
        const auto integrate = [k](float v, uint64_t& plus, uint64_t& minus) {
            // The new position is weighted with the time since the previous sample: x = 2.0 over
            // 262 units adds 524. Positive and negative areas go to separate sums, so both can
            // stay unsigned and only grow.
            const int32_t i = static_cast<int32_t>(v * k);
            if (i >= 1) plus += static_cast<uint64_t>(i);
            else minus += static_cast<uint64_t>(-static_cast<int64_t>(i));
        };
        integrate(p->x, e.xPlus, e.xMinus);
        integrate(p->y, e.yPlus, e.yMinus);
    }
    mXY[ch * mCapacity + mXYWritten[ch] % mCapacity] = e;
    ++mXYWritten[ch];
    if (mXYFilled[ch] + 2 < mCapacity) ++mXYFilled[ch];
    return 0;
}

// Finds the entries around ts under the lock. A history of a single sample answers only for that
// sample's own time stamp or for ts 0, unlike the focus history, which also extrapolates from one
// move.
int CLensService::GetLenXYIndexByTs(uint64_t ch, uint64_t ts, uint64_t& lo, uint64_t& hi, bool& extrapolate) {
    if (ch >= kChannels || !mXY) return -1;
    CScopedLock lock(mMutex);
    if (!mXYWritten[ch]) return -1;
    const auto tsOf = [&](uint64_t k) { return xy(ch, k).timestamp; };
    const auto valid = [&](uint64_t k) { return xyReadable(ch, k); };
    return HistoryBracket(xyOldest(ch), mXYWritten[ch] - 1, ts, tsOf, valid, false, lo, hi, extrapolate);
}

int CLensService::GetLenXYByIndex(uint64_t ch, uint64_t index, _sLenPositionXY* out) {
    if (ch >= kChannels || !out || !mXY) return -1;
    CScopedLock lock(mMutex);
    // Indices count every sample since the last reset, so one that has left the window is refused
    // rather than read from a slot that was used again.
    if (!xyReadable(ch, index)) return -1;
    const sXYEntry& e = xy(ch, index);
    out->x = e.x, out->y = e.y, out->timestamp = e.timestamp;
    memcpy(out->carried, e.carried, sizeof e.carried);
    return 0;
}

// Averages x and y between the samples at or before ts0 and ts1. The outputs are 0 when a time
// cannot be found, as for one before the oldest readable sample.
int CLensService::GetAvgXYPos(uint64_t ch, uint64_t ts0, uint64_t ts1, float& x, float& y) {
    x = y = 0.0f;
    uint64_t i0 = 0, i1 = 0, hi = 0;
    // Set to true so that a time past the newest sample yields the newest instead of an error.
    bool e0 = true, e1 = true;
    if (GetLenXYIndexByTs(ch, ts0, i0, hi, e0) != 0 || GetLenXYIndexByTs(ch, ts1, i1, hi, e1) != 0) return -1;
    CScopedLock lock(mMutex);
    const sXYEntry& a = xy(ch, i0);
    const sXYEntry& b = xy(ch, i1);
    const float d = b.timestamp > a.timestamp ? static_cast<float>(integralUnits(b.timestamp - a.timestamp)) : 0.0f;
    // Both times fell on one sample, ran backwards, or no time base is known; the first sample's
    // own position is the answer, and the division by d is avoided.
    if (d == 0.0f) {
        x = a.x, y = a.y;
        return 0;
    }
    const auto net = [](uint64_t p1, uint64_t p0, uint64_t m1, uint64_t m0) {
        // Each difference is taken unsigned before the signed step, so it would stay right even if
        // a sum had wrapped.
        return static_cast<float>(static_cast<int64_t>(p1 - p0) - static_cast<int64_t>(m1 - m0));
    };
    // If xPlus rose by 524 and xMinus not at all over 262 units, the average is 2.0.
    x = net(b.xPlus, a.xPlus, b.xMinus, a.xMinus) / d;
    y = net(b.yPlus, a.yPlus, b.yMinus, a.yMinus) / d;
    return 0;
}

void CLensService::ResetLenXY() {
    CScopedLock lock(mMutex);
    // Only the counts go back to 0. Indices handed out earlier lose their meaning, and the next
    // sample may carry any time stamp.
    for (uint32_t c = 0; c < kChannels; ++c) mXYWritten[c] = 0, mXYFilled[c] = 0;
}

// ---- focus moves

int CLensService::AddLenZPos(const _sLenPositionZ* p, uint64_t camera) {
    if (camera >= kChannels || !p) return -1;
    CScopedLock lock(mMutex);
    CHistoryRing& r = *mZ[camera];
    // The newest entry is looked at only when the ring is not empty, since Newest would otherwise
    // wrap around. Moves must rise strictly in time, because the search by time relies on sorted
    // entries.
    if (!r.Valid() || (!r.Empty() && p->timestamp <= zAt(r, r.Newest()).timestamp)) return -1;
    r.Add(p);
    return 0;
}

int CLensService::GetLenZIndexByTs(uint64_t ts, uint64_t& lo, uint64_t& hi, bool& extrapolate, uint64_t camera) {
    if (camera >= kChannels) return -1;
    CScopedLock lock(mMutex);
    const CHistoryRing& r = *mZ[camera];
    if (!r.Valid() || r.Empty()) return -1;
    const auto tsOf = [&](uint64_t k) { return zAt(r, k).timestamp; };
    const auto valid = [&](uint64_t k) { return r.Readable(k); };
    // The true argument lets a single recorded move answer for later times, provided the caller
    // passes extrapolate as true.
    return HistoryBracket(r.Oldest(), r.Newest(), ts, tsOf, valid, true, lo, hi, extrapolate);
}

int CLensService::GetLenZByIndex(uint64_t index, _sLenPositionZ* out, uint64_t camera) {
    if (camera >= kChannels || !out) return -1;
    CScopedLock lock(mMutex);
    const CHistoryRing& r = *mZ[camera];
    if (!r.Readable(index)) return -1;
    *out = zAt(r, index);
    return 0;
}

// The move in force at ts: the last record at or before it (the newest
// for a later ts or ts 0); -1 before the oldest.
int CLensService::zIndexAtOrBefore(const CHistoryRing& r, uint64_t ts, uint64_t& index) const {
    // The caller holds the lock and has checked that the ring is not empty.
    uint64_t lo = 0, hi = 0;
    bool extrapolate = true;
    const auto tsOf = [&](uint64_t k) { return zAt(r, k).timestamp; };
    const auto valid = [&](uint64_t k) { return r.Readable(k); };
    if (HistoryBracket(r.Oldest(), r.Newest(), ts, tsOf, valid, true, lo, hi, extrapolate) != 0) return -1;
    index = lo;
    return 0;
}

// Gives the time-weighted mean focus position between ts0 and ts1. Each move is in force from its
// own time stamp to the next one's; it runs in a straight line from start to target over rampUs
// and then stays at target, while a hold stays at start throughout. The areas under these pieces
// are summed and divided by the time they cover.
int CLensService::GetAvgZPos(uint64_t ts0, uint64_t ts1, uint64_t camera, float* out) {
    if (camera >= kChannels || !out) return -1;
    CScopedLock lock(mMutex);
    const CHistoryRing& r = *mZ[camera];
    if (!r.Valid() || r.Empty()) return -1;
    uint64_t i0 = 0, i1 = 0;
    if (zIndexAtOrBefore(r, ts0, i0) != 0 || zIndexAtOrBefore(r, ts1, i1) != 0 || !r.Readable(i0)) return -1;
    if (i0 > i1) return kAvgNoSpan;
    const double ticksPerUs = static_cast<double>(frequency()) * 1e-6;
    double area = 0.0, spans = 0.0;
    for (uint64_t k = i0; k <= i1; ++k) {
        const _sLenPositionZ& e = zAt(r, k);
        // The newest move has no successor, so its end is open and ts1 limits it.
        const uint64_t next = r.Readable(k + 1) ? zAt(r, k + 1).timestamp : UINT64_MAX;
        // The first and last move are cut to the part that lies inside the window.
        const double a = static_cast<double>(e.timestamp > ts0 ? e.timestamp : ts0);
        const double b = static_cast<double>(next < ts1 ? next : ts1);
        if (!(b > a)) return -1;
        const double start = e.start, target = e.target, t0 = static_cast<double>(e.timestamp);
        const double ramp = e.rampUs * ticksPerUs, end = t0 + ramp;
        if (e.kind == _sLenPositionZ::kHold) {
            area += (b - a) * start;
        } else if (a >= end) {
            // The ramp was over before this piece began. A ramp of length 0 also ends up here,
            // since a is never before t0, so the slope below never divides by 0.
            area += (b - a) * target;
        } else {
            // A straight line's area is its mean height times its length, so this is exact. At one
            // tick a microsecond, a move at 1000 from 100 to 200 over 100 us, averaged from 1000
            // to 1200, gives 150 * 100 + 200 * 100 = 35000, and 35000 / 200 = 175.
            const double slope = (target - start) / ramp;
            const auto p = [&](double t) { return start + (t - t0) * slope; };
            area += b < end ? (p(a) + p(b)) / 2.0 * (b - a) : (p(a) + target) / 2.0 * (end - a) + (b - end) * target;
        }
        spans += b - a;
    }
    if (spans == 0.0) return kAvgNoSpan;
    *out = static_cast<float>(area / spans);
    return 0;
}

// Fills the debug block with the focus moves added since the previous call for this camera. The
// per-camera cursor remembers how far earlier calls got, so calling this changes what the next
// call reports. Nothing is written when size is below kDebugBytes.
void CLensService::GetLenServiceDebugInfo(void* out, uint32_t size, uint32_t camera) {
    if (!out || size < kDebugBytes || camera >= kChannels) return;
    CScopedLock lock(mMutex);
    uint8_t* d = static_cast<uint8_t*>(out);
    // Record places that stay unused read as zero.
    memset(d, 0, kDebugBytes);
    put<uint32_t>(d, 0, kDebugVersion);
    put<uint16_t>(d, kDebugCalibratedAt, static_cast<uint16_t>(mCalibrated[0]));
    const CHistoryRing& r = *mZ[camera];
    uint64_t& cursor = mZCursor[camera];
    uint16_t n = 0;
    if (!r.Empty()) {
        const uint64_t end = r.Written();
        if (cursor > end) cursor = 0;
        // When more moves wait than the block has room for, the older ones are skipped for good
        // and the newest kDebugRecords are reported.
        if (end - cursor > kDebugRecords) cursor = end - kDebugRecords;
        for (; cursor < end; ++cursor) {
            // A move that has left the readable window is passed over; the cursor still advances,
            // and n keeps the records in the block contiguous.
            if (!r.Readable(cursor)) continue;
            memcpy(d + kDebugRecordsAt + n * sizeof(_sLenPositionZ), r.At(cursor), sizeof(_sLenPositionZ));
            ++n;
        }
    }
    put<uint16_t>(d, kDebugCountAt, n);
    // The calibration part describes channel 0, whichever camera's moves were asked for.
    if (mCalibrated[0]) {
        memcpy(d + kDebugCoefficientsAt, mBlock[0].lensCoefficients, sizeof mBlock[0].lensCoefficients);
        put<float>(d, kDebugGravityAt, mBlock[0].gravityFactor);
    }
}

// ---- absolute positions and settings

int CLensService::AddLenAPSPos(uint64_t camera, const _sLenPositionAPS* p) {
    if (camera >= kChannels || !p) return -1;
    CScopedLock lock(mMutex);
    CHistoryRing& r = *mAps[camera];
    if (!r.Valid()) return -1;
    if (!r.Empty()) {
        _sLenPositionAPS newest;
        memcpy(&newest, r.At(r.Newest()), sizeof newest);
        // The newest record decides: an equal or earlier time stamp is refused, so the history
        // stays sorted.
        if (p->timestamp <= newest.timestamp) return -1;
    }
    r.Add(p);
    return 0;
}

int CLensService::GetLatestApsPos(uint32_t camera, _sLenPositionAPS* out) {
    if (camera >= kChannels || !out || mAps[camera]->Empty()) return -1;
    CScopedLock lock(mMutex);
    const CHistoryRing& r = *mAps[camera];
    // This fails when the window is 0, because then even the newest entry is out of reach.
    if (!r.Readable(r.Newest())) return -1;
    memcpy(out, r.At(r.Newest()), sizeof *out);
    return 0;
}

void CLensService::SetLogicalOLPosFromDAC(uint64_t ch, uint16_t position) {
    if (ch >= kChannels) return;
    CScopedLock lock(mMutex);
    mOpenLoop[ch] = position;
}

void CLensService::SetApsRunMode(uint64_t ch, uint32_t mode) {
    if (ch >= kChannels) return;
    CScopedLock lock(mMutex);
    mRunMode[ch] = mode;
}

uint32_t CLensService::GetApsType(uint64_t ch) const {
    static constexpr uint8_t kTypes[] = {2, 1, 2, 1, 0, 2, 2, 0, 1};
    const uint32_t mode = GetApsRunMode(ch);
    // Modes count from 1, so mode 3 takes the third value, 2. The answer 0 covers modes 5 and 8 as
    // well as any mode outside 1 to 9, and callers cannot tell these apart.
    return mode >= 1 && mode <= 9 ? kTypes[mode - 1] : 0;
}
