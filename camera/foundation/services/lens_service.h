// CLensService "lens": what the camera lenses did and how they are
// calibrated. Per channel the calibration chosen for the camera module
// (from a built-in table or the host's items) and the optical-stabilisation
// (XY) positions with running integrals for interval averages; per camera
// the focus (Z) moves with a trajectory-integrating average and the
// absolute-position samples; the APS run mode and the logical open-loop
// position of each channel.
//
// One recursive lock guards everything but the position from a code,
// the characterisation data and Info, which read without it. Channels and
// cameras past 5 are refused (-1, null or nothing done).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

class CHistoryRing;
struct _ruz_mutex;

// An optical-stabilisation position as the lens controller publishes it
// at each bus event (the history keeps X and Y, the position without
// correction and the time stamp) and a focus move (start and target
// positions, kind, time stamp).
struct _sLenPositionXY {
    int32_t reserved[2];
    int32_t xQ8, yQ8;
    int16_t h1, h2, b1, b2;
    int32_t requestedTarget[2];
    int32_t trackingErrorSum[2];
    uint32_t trackingCount;
    uint32_t frameStatus;
    uint8_t boostOn;
    uint16_t rawTemperature, meanCoilCurrent;
    float x, y;          // µm
    uint8_t carried[8];  // the position without correction, f32 µm each
    uint64_t timestamp;
};
static_assert(offsetof(_sLenPositionXY, h1) == 16 && offsetof(_sLenPositionXY, requestedTarget) == 24);
static_assert(offsetof(_sLenPositionXY, frameStatus) == 44 && offsetof(_sLenPositionXY, rawTemperature) == 50);
static_assert(offsetof(_sLenPositionXY, x) == 56 && offsetof(_sLenPositionXY, timestamp) == 72);
struct _sLenPositionZ {
    static constexpr uint32_t kHold = 2;  // the position stays at `start` for the whole record
    uint16_t start, target;
    uint32_t kind;
    uint64_t timestamp;
    uint32_t rampUs;
    uint8_t carried[28];
};
static_assert(sizeof(_sLenPositionZ) == 48);
// An absolute-position sample as the lens controller's focus loop took
// it: its time code, the measured, open-loop, device and target
// positions (the loop's units), the position sensor's two raw readings,
// the loop's mode, and the lens's effective and physical (image-side)
// focal lengths in mm there (0 unknown), whose ratio the exposure takes.
struct _sLenPositionAPS {
    uint64_t timestamp;
    int32_t measured, openLoop, device, target;
    int16_t sensorW, sensorE;
    uint32_t mode;
    float efl, pfl;
};
static_assert(sizeof(_sLenPositionAPS) == 40);

// A calibration item (68 bytes): the module it fits (0 = any) and the
// code-to-position lines below and at or above the break code c0.
struct sLensCalibrationItem {
    uint32_t lensId, actuatorId;
    uint8_t reserved[16];
    uint32_t sensorId;
    uint8_t integratorInfo, lensCoefficientsValid, pad[2];
    float lensCoefficients[5];
    float reserved2;
    float gravityFactor;
    uint8_t reserved3[8];
};
static_assert(sizeof(sLensCalibrationItem) == 68 && offsetof(sLensCalibrationItem, sensorId) == 24 &&
              offsetof(sLensCalibrationItem, lensCoefficients) == 32 &&
              offsetof(sLensCalibrationItem, gravityFactor) == 56);

class CLensService : public CObject {
public:
    static constexpr uint32_t kChannels = 6, kHostItems = 10, kDefaultCapacity = 1024, kDefaultGap = 21;
    // The host's calibration set (0x50F) and get (0x519) messages.
    static constexpr uint32_t kSetBytes = 52, kGetBytes = 56, kDebugBytes = 1592, kDebugRecords = 32;
    static const sLensCalibrationItem kDefaultRecord;

    CLensService(const char* name, CObject* parent, uint32_t capacity, uint32_t margin);
    ~CLensService() override;
    CLensService(const CLensService&) = delete;
    CLensService& operator=(const CLensService&) = delete;
    using CObject::Info;
    void Info() const override;

    // Calibration.
    void SetSensorModuleInfo(uint64_t ch, uint32_t sensorId, uint32_t lensId, uint32_t actuatorId,
                             uint32_t integratorId);
    void SetLensCalibrationInfo(uint64_t ch, const uint8_t* set);
    void GetLensCalibrationInfo(uint64_t ch, uint8_t* get);
    // From the reserved bytes of the channel's item on; the default record
    // for a channel not calibrated.
    const uint8_t* GetLenCharacterizationData(uint64_t ch) const;
    int GetLenPosition(float* out, uint64_t ch, uint32_t dac, float gravity) const;
    bool Calibrated(uint64_t ch) const { return ch < kChannels && mCalibrated[ch]; }

    // Stabilisation positions.
    int AddLenXYPos(uint64_t ch, const _sLenPositionXY* p);
    int GetLenXYIndexByTs(uint64_t ch, uint64_t ts, uint64_t& lo, uint64_t& hi, bool& extrapolate);
    int GetLenXYByIndex(uint64_t ch, uint64_t index, _sLenPositionXY* out);
    // XY records stored for the channel so far (the newest is count - 1);
    // 0 when it keeps none.
    uint64_t XYCount(uint64_t ch) const { return ch < kChannels && mXY ? mXYWritten[ch] : 0; }
    int GetAvgXYPos(uint64_t ch, uint64_t ts0, uint64_t ts1, float& x, float& y);
    void ResetLenXY();

    // Focus moves.
    int AddLenZPos(const _sLenPositionZ* p, uint64_t camera);
    int GetLenZIndexByTs(uint64_t ts, uint64_t& lo, uint64_t& hi, bool& extrapolate, uint64_t camera);
    int GetLenZByIndex(uint64_t index, _sLenPositionZ* out, uint64_t camera);
    // 0, -1 (no record or a time not known) or -8 (no span measured).
    int GetAvgZPos(uint64_t ts0, uint64_t ts1, uint64_t camera, float* out);
    void GetLenServiceDebugInfo(void* out, uint32_t size, uint32_t camera);

    // 0, or -1 for a camera past 5 or a time not after the newest sample's.
    int AddLenAPSPos(uint64_t camera, const _sLenPositionAPS* p);
    int GetLatestApsPos(uint32_t camera, _sLenPositionAPS* out);
    void SetLogicalOLPosFromDAC(uint64_t ch, uint16_t position);
    uint16_t GetLogicalOLPosFromDAC(uint64_t ch) const { return ch < kChannels ? mOpenLoop[ch] : 0; }
    void SetApsRunMode(uint64_t ch, uint32_t mode);
    uint32_t GetApsRunMode(uint64_t ch) const { return ch < kChannels ? mRunMode[ch] : 0; }
    uint32_t GetApsType(uint64_t ch) const;

    static CLensService* instance;

private:
    struct sXYEntry {
        float x, y;
        uint8_t carried[8];
        uint64_t timestamp;
        uint64_t xPlus, xMinus, yPlus, yMinus;
    };
    static_assert(sizeof(sXYEntry) == 56);
    struct sModule {
        uint32_t valid, lensId, actuatorId, sensorId, integratorId;
    };
    const sXYEntry& xy(uint64_t ch, uint64_t k) const { return mXY[ch * mCapacity + k % mCapacity]; }
    uint64_t xyOldest(uint64_t ch) const;
    bool xyReadable(uint64_t ch, uint64_t k) const { return k < mXYWritten[ch] && k >= xyOldest(ch); }
    int zIndexAtOrBefore(const CHistoryRing& r, uint64_t ts, uint64_t& index) const;

    _ruz_mutex* mMutex = nullptr;
    sLensCalibrationItem mBlock[kChannels] = {};
    uint32_t mCalibrated[kChannels] = {};
    sModule mModule[kChannels] = {};
    uint32_t mRunMode[kChannels] = {};
    uint16_t mOpenLoop[kChannels] = {};
    sLensCalibrationItem* mItems;
    uint32_t mItemCount = 0;
    sXYEntry* mXY;
    uint64_t mXYWritten[kChannels] = {};
    uint32_t mXYFilled[kChannels] = {};
    uint32_t mCapacity, mWindow;
    CHistoryRing* mZ[kChannels] = {};
    uint64_t mZCursor[kChannels] = {};
    CHistoryRing* mAps[kChannels] = {};
};
