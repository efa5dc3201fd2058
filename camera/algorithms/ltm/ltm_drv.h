// CLTMDrv: what every local tone-mapping driver keeps for its channel (the
// mode, RGB gamma, temporal-filter strength, lock state and faces the host
// sets), and the smoothing of a grid of tone curves across space.
//
// A plain object: the channel's LTM filter owns it and calls it on its own
// task; nothing here locks.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/ltm/ltm53_records.h"
#include "camera/foundation/records/ltm_frame_meta.h"
#include "framework/object/object.h"

namespace ltm {

enum eLTMState : uint32_t { LTM_STATE_NORMAL = 0, LTM_STATE_LOCKED = 1, LTM_STATE_LOCK_AFTER = 2, LTM_STATE_TEST = 3 };
using eLTMMode = uint32_t;
using eLTMRGBGamma = uint32_t;
using eLTMTuningParam = uint32_t;

inline constexpr uint32_t kMaxFaces = 10;
inline constexpr uint16_t kIIRDefault = 192, kIIRFull = 256;

// The host's face-detection header of a frame (52 bytes): word 4 and 5
// the detector image's width and height, word 6 the face count.
struct sCIspFDProcDescr {
    uint32_t word[13];
};
static_assert(sizeof(sCIspFDProcDescr) == 52);
inline constexpr uint32_t kFDWidthWord = 4, kFDHeightWord = 5, kFDCountWord = 6;

// One face as the detector reports it; the driver keeps the rectangle.
struct sCIspFDProcFaceDescr {
    uint32_t x, y, w, h;
    int32_t roll;
    uint8_t rest[84];
};
static_assert(sizeof(sCIspFDProcFaceDescr) == 104);

struct sLTMFace {
    uint32_t x, y, w, h;
};

// The faces as the driver keeps them (216 bytes).
struct sLTMFaceData {
    sCIspFDProcDescr descr;
    sLTMFace face[kMaxFaces];
    uint16_t width, height;
    uint32_t Count() const { return descr.word[kFDCountWord] < kMaxFaces ? descr.word[kFDCountWord] : kMaxFaces; }
};
static_assert(sizeof(sLTMFaceData) == 216);

// Property ids.
inline constexpr uint32_t kPropFilterBypass = 512, kPropIIRStrength = 513, kPropGamma = 520, kPropState = 521,
                          kPropLockCountdown = 525, kPropSmoothing = 26899, kPropSmoothingRate = 26915;

class CLTMDrv : public CObject {
public:
    CLTMDrv(unsigned long channel, const char* name, CObject* parent);
    ~CLTMDrv() override = default;

    virtual int InitParamsSet() { return Reset(); }
    virtual int ResetParams() { return Reset(); }
    virtual int Reset();
    virtual int ChannelStarted();
    virtual int SmoothingActivate(bool on);
    virtual int SetSmoothingSamplingRate(unsigned int rate);
    // One frame into the buffer; the base has no computation (-1).
    virtual int Process(const sCLRProcHITHStat*, const sLtmFrameMeta*, sLTMMetaDataBuffer*) { return -1; }
    virtual int RetrieveHistory(sLTMMetaDataBuffer*) { return -1; }
    virtual CLTMDrv* Self() { return this; }
    virtual int GetTuningParam(eLTMTuningParam param, void* out) = 0;

    void SetMode(eLTMMode mode) { mMode = mode; }
    void SetGamma(eLTMRGBGamma gamma) { mGamma = gamma; }
    void SetIIRStrength(unsigned short strength) { mIIR = strength < kIIRFull ? strength : kIIRFull; }
    unsigned short GetIIRStrength() const { return mIIR; }
    void SetState(eLTMState state, unsigned int value);
    // Null pointers leave the faces as they were.
    void SetFaceData(const sCIspFDProcDescr* descr, const sCIspFDProcFaceDescr* faces);
    void PropertyWrite(unsigned int id, unsigned int value);
    void PropertyRead(unsigned int id, unsigned int* out) const;

    unsigned long Channel() const { return mChannel; }
    uint32_t State() const { return mState; }
    eLTMMode Mode() const { return mMode; }
    eLTMRGBGamma Gamma() const { return mGamma; }
    uint16_t SavedIIRStrength() const { return mSavedIIR; }
    bool CapturePending() const { return mCapturePending != 0; }
    int32_t LockCountdown() const { return mLockCountdown; }
    const sLTMFaceData& Faces() const { return mFaces; }
    bool SmoothingActive() const { return mSmoothing != 0; }
    uint32_t SmoothingSamplingRate() const { return mSmoothingRate; }

protected:
    unsigned long mChannel;
    uint32_t mState = 0;
    eLTMMode mMode = 1;
    eLTMRGBGamma mGamma = 0;
    uint16_t mIIR = kIIRDefault, mSavedIIR = kIIRDefault;
    uint8_t mCapturePending = 0;
    int32_t mLockCountdown = 0;
    sLTMFaceData mFaces{};
    uint8_t mSmoothing = 0;
    uint32_t mSmoothingRate = 0;
};

class CNeonAccelerate {
public:
    // Smooths rows x cols curves of `levels` entries in place, level 0 kept.
    // The passes span a fixed 6 x 8 grid, so anything but 8 columns and 6
    // to 8 rows is refused (nothing changed): it would read past the data.
    static void levelSmooth(float* data, int rows, int cols, int levels, float weight, int iterations);
};

}  // namespace ltm
