// The APS loop's host commands: the inner-loop gain that follows a target,
// the focus distance and its logical position, the raw drive read back,
// the sensor bias, the focus-offset override, the end-stop clamping mode
// and the host's recalibration record, whose block the camera module
// chooses and whose method says what reaches the actuator.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/algorithms/lens/aps_model.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/log/logger.h"

namespace {

constexpr float kGainStep = 0.2f;  // inner-loop gain changes up to this are not sent
constexpr int32_t kNoLogical = 2147483647;

// Which block of the recalibration record a module uses: 'B', 'A' or none.
char recalibrationBlock(uint32_t project, uint32_t version) {
    static constexpr uint8_t kBlockB[] = {14, 26, 24, 36, 54, 60, 63, 72};
    static constexpr uint8_t kBlockA[] = {25, 23, 35, 44, 49, 57, 88, 74};
    if (project == 13) return version == 22 ? 'B' : 'A';
    for (uint8_t p : kBlockB)
        if (p == project) return 'B';
    for (uint8_t p : kBlockA)
        if (p == project) return 'A';
    return 0;
}

// The modules whose method-7 record carries the OIS position it was taken at.
bool oisPositionModule(uint32_t project) {
    static constexpr uint8_t kWithOis[] = {25, 23, 35, 44, 49, 57, 88, 74, 24, 36, 54, 60, 63, 72};
    for (uint8_t p : kWithOis)
        if (p == project) return true;
    return false;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

void CLensCtrlDrv::ApsILGainSet(uint32_t gain256) {
    if (!ApsCapable() || !InnerLoopIn(kIlClosed)) return;
    float g = static_cast<float>(gain256);
    if (mApsInnerLoopGainOverride) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("%s: %s: Override enabled: IL gain new %f override %f\n", Name(), "ApsILGainSet",
                           static_cast<double>(g), static_cast<double>(mApsInnerLoopGainManual));
        g = mApsInnerLoopGainManual;
    }
    g /= 256.0f;
    if (!(fabsf(g - mApsInnerLoopGain) > kGainStep)) return;
    mFocus->ApsInnerLoopGainSet(g);
    mApsInnerLoopGain = g;
}

// The target's temperature-corrected controller gives the inner loop its gain.
void CLensCtrlDrv::ApsTargetGainUpdate(int32_t target) {
    if (!mAps) return;
    float gain = 0;
    mAps->ModifyControllerForTemperture(static_cast<float>(target) / 256.0f, &gain, nullptr);
    const float g256 = gain * 256.0f;
    ApsILGainSet(g256 > 0 && g256 < 4294967040.0f ? static_cast<uint32_t>(g256) : 0);
}

int CLensCtrlDrv::ApsActuatorGet(int16_t* raw) const {
    if (!raw) {
        CLogger::Print("%s: Invalid NULL param\n", "ApsActuatorGet");
        return 1;
    }
    if (!mFocus || (!mFocus->ApsAvailable() && !mFocus->GcolAvailable())) {
        CLogger::Print("%s: Error, APS Missing\n", "ApsActuatorGet");
        return 1;
    }
    int32_t v = 0;
    mFocus->APSGetRawActuatorValue(&v);
    *raw = static_cast<int16_t>(v);
    return 0;
}

void CLensCtrlDrv::ApsAfeBiasOn(bool on) {
    if (mFocus) mFocus->SetAPSBias(on);
}

void CLensCtrlDrv::ApsFocusOffsetOverwrite(int32_t offset, bool flag) {
    if (mFocus && (mFocus->ApsAvailable() || mFocus->GcolAvailable())) mFocus->SetRecalibratedOffsetValue(offset, flag);
}

// A raw-offset recalibration of the host's: the actuator's end-stop
// offset, not the system's.
void CLensCtrlDrv::ApsRawOffset(uint64_t offsets, uint64_t drive, uint64_t oisX, uint64_t oisY) {
    if (!ApsCapable()) return;
    const auto field = [offsets](uint32_t i) { return static_cast<int16_t>(offsets >> (16 * i) & 0xFFFF); };
    mFocus->SetRecalibratedApsRawOffsetValue(field(0), field(1), static_cast<float>(field(2)) / 256.0f,
                                             static_cast<int16_t>(drive), static_cast<int32_t>(oisX),
                                             static_cast<int32_t>(oisY), false);
}

void CLensCtrlDrv::APSClampingModeSet(uint32_t mode) {
    if (!ApsCapable()) return;
    mApsClampingMode = mode;
    mFocus->setEndStopClampFlag(mode != 0);
}

int CLensCtrlDrv::APSGetZLogicalFocusPosFromObjectDist(int32_t distance, uint32_t mode, int32_t* position) const {
    if (!mFocus) {
        if (position) *position = kNoLogical;
        return 0;
    }
    if (position) mFocus->APSGetZLogicalFocusPosFromObjectDist(distance, mode, position);
    return 0;
}

// The record's blocks (big-endian but for the focus offset, which is in
// the processor's order): A from byte 4, B from byte 29, each 21 bytes.
int CLensCtrlDrv::ApsRecalibrationDataSet(const uint8_t* info, uint32_t size) {
    static constexpr uint32_t kBlockA = 4, kBlockB = 29, kRecordBytes = kBlockB + 21;
    if (!info || size < kRecordBytes) {
        CLogger::Print("%s: %s: a record of %u bytes, %u needed\n", Name(), "ApsRecalibrationDataSet", size,
                       kRecordBytes);
        return 1;
    }
    if (!mSensor || !mFocus) return 1;
    const uint32_t project = mSensor->GetProjectID();
    const char block = recalibrationBlock(project, mSensor->GetProjectVer());
    if (block) {
        const uint8_t* b = info + (block == 'B' ? kBlockB : kBlockA);
        sApsRecalibration& r = mApsRecal;
        r.method = b[0];
        r.e = static_cast<int16_t>(be16(b + 3));
        r.w = static_cast<int16_t>(be16(b + 5));
        r.raw = static_cast<int16_t>(be16(b + 7));
        r.temperature = be16(b + 9) / 256.0f;
        r.temperature2 = be16(b + 11) / 256.0f;
        memcpy(&r.focusOffset, b + 13, sizeof r.focusOffset);
        r.oisX = static_cast<int16_t>(be16(b + 17)) / 16.0f;
        r.oisY = static_cast<int16_t>(be16(b + 19)) / 16.0f;
    }
    ApsRecalibrationApply(project);
    return 0;
}

void CLensCtrlDrv::ApsRecalibrationApply(uint32_t project) {
    if (!ApsCapable()) return;
    const sApsRecalibration& r = mApsRecal;
    CAutoFocusDevice* f = mFocus;
    switch (r.method) {
        case 1: f->SetRecalibratedOffsetValue(r.focusOffset, true); break;
        case 3: f->SetRecalibratedApsRawOffsetValue(r.w, r.e, r.temperature, 0, 0, 0, true); break;
        case 4:
            f->SetRecalibratedApsRawOffsetValue(r.w, r.e, r.temperature, 0, 0, 0, true);
            f->SetRecalibratedOffsetValue(r.focusOffset, false);
            break;
        case 5:
            f->UseNominalEFL(true);
            f->SetRecalibratedOffsetValue(r.focusOffset, false);
            f->SetRecalibratedApsRawOffsetValue(r.w, r.e, r.temperature, 0, 0, 0, true);
            f->SetEFLTemperatureCoe(0.0f);
            break;
        case 7: {
            int32_t x = 0, y = 0;
            if (oisPositionModule(project)) {
                x = static_cast<int32_t>(r.oisX * 256.0f), y = static_cast<int32_t>(r.oisY * 256.0f);
                if (mOis) mOis->OisGetPositionWoFudge(&x, &y);
            }
            f->SetRecalibratedApsRawOffsetValue(r.w, r.e, r.temperature, r.raw, x, y, true);
            break;
        }
        case 8:
            f->SetRecalibratedApsRawOffsetValue(r.w, r.e, r.temperature, r.raw, 0, 0, true);
            f->SetRecalibratedOffsetValue(r.focusOffset, false);
            break;
        default: break;  // 2, 6 and others: kept, nothing applied
    }
}
