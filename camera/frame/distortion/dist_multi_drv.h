// CDistMultiDrv "DistMultiDrv": the one manager of the lens distortion
// models, reached through `ms_distMultiDrv`. It keeps each of the five
// distortion cameras' records and a single-camera parameter record, and
// one `CDistDrv` per active lens pair. Until the first pair is added a
// placeholder model stands for pair 0, so lookups find a model at once.
// No task and no lock: its callers serialise their use.
#pragma once
#include <stdint.h>

#include "camera/frame/distortion/dist_drv.h"

class CDistMultiDrv : public CObject {
public:
    static inline CDistMultiDrv* ms_distMultiDrv = nullptr;
    static const char* const distMultiDrvCamName[DIST_CAM_COUNT];
    static const char* const lensPairName[LENS_PAIR_COUNT];

    explicit CDistMultiDrv(const char* name);
    ~CDistMultiDrv() override;
    CDistMultiDrv(const CDistMultiDrv&) = delete;
    CDistMultiDrv& operator=(const CDistMultiDrv&) = delete;

    static uint32_t ChannelToDistCamIdx(uint64_t channel);
    uint32_t GetFirstPairByCamLensType(uint32_t camera, uint32_t role, bool mustExist) const;
    void AddLensPair(uint32_t pair);
    void RemoveLensPair(uint32_t pair);
    int SetCalibrationData(uint32_t camera, const sDistortionCalData* record, const sDistortionCalData* overlay,
                           const sExtBaseCalData* extrinsic);
    int SetCalibrationData(uint32_t pair, uint32_t camera, const sDistortionCalData* record,
                           const sDistortionCalData* overlay, const sExtBaseCalData* extrinsic);
    int SetSensorSize(uint32_t camera, uint16_t width, uint16_t height);
    int SetImageSize(uint32_t camera, uint16_t width, uint16_t height);
    int CenterXYAdjust(uint32_t camera, const sCenterCorrection* shift, const _sVector3d* gravity, uint8_t binnedX,
                       uint8_t binnedY);
    int GetDistortionParams(uint32_t pair, uint32_t role, sDistortionParams* out, uint32_t camera);

    CDistDrv* Pair(uint32_t pair) const { return pair < LENS_PAIR_COUNT ? mPairs[pair] : nullptr; }
    uint32_t PairCount() const { return mCount; }
    bool Placeholder() const { return mPlaceholder != 0; }
    const sDistortion& SingleCamera(uint32_t camera) const { return mSingle[camera % DIST_CAM_COUNT]; }
    // The camera's own calibration record (version 0 until one is set).
    const sDistortionCalData* CameraRecord(uint32_t camera) const {
        return camera < DIST_CAM_COUNT ? &mRecord[camera] : nullptr;
    }

    unsigned long long SpecialFn(unsigned long long param, unsigned long long a1, unsigned long long a2,
                                 unsigned long long a3) override;
    void Info() const override;

private:
    // The lens role of a camera in a pair (kDistNone when it is neither).
    static uint32_t RoleIn(uint32_t pair, uint32_t camera);
    // Each (pair, role) a camera feeds, for sizes and centres.
    template <typename Fn>
    bool ForEachRole(uint32_t camera, Fn fn);
    void StoreRecords(uint32_t camera, const sDistortionCalData* record, const sDistortionCalData* overlay);
    bool Err() const { return DbgLevel() >= kDbgLevelError; }
    bool Warn() const { return DbgLevel() >= kDbgLevelWarning; }

    CDistDrv* mPairs[LENS_PAIR_COUNT] = {};
    sDistortionCalData mRecord[DIST_CAM_COUNT]{};
    sDistortionCalData mOverlay[DIST_CAM_COUNT]{};
    sDistortion mScratch{};
    uint32_t mCount = 0;
    uint32_t mPlaceholder = 0;
    sDistortion mSingle[DIST_CAM_COUNT]{};
};
