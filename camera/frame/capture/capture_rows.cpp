// The capture command table beyond the lifecycle's and the channel
// settings' rows: the sensor-mode and calibration records, the stored
// switches, the error counts, module memory and the sensor's own
// operations, and the rows no facade posts or whose device this build has
// no driver for, which answer as without the device (the focus actuator's
// rows are capture_focus_rows.cpp's). Host values are checked
// before anything is written: a mode past the table, a count past the
// property set or a calibration of height 0 answers -1 with a line.
#include <string.h>

#include "camera/foundation/calibration/nv_storage_chips.h"
#include "camera/foundation/calibration/nv_storage_sections.h"
#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_focus.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;
using namespace cic;

constexpr const char* kSource = "CImageCaptureCoreCmd";
constexpr size_t kDefectInfoBytes = 20;
constexpr size_t kNVStorageInfoBytes = sNVStorageInfoGet::kInfoBytes;
// The dynamic black level's frame interval.
constexpr uint8_t kMinBlcIntervalFrames = 1, kMaxBlcIntervalFrames = 64;
constexpr uint32_t kStrobeKindProjector = 4, kStrobeKindProjector2 = 5;  // the structured-light projector

// Accepted without effect.
bool AcceptedAlone(unsigned long op) {
    switch (op) {
        case kCmdStrobeNTCStatusGetEnable:
        case kCmdSensorInterfaceReserved:
        case kCmdHighFPSAFConfig:
        case kCmdHighFPSAFRestoreAEEnable:
        case kCmdOisReserved:
        case kCmdOisStatusGet:
        case kCmdOisReserved108:
        case kCmdOisReserved109:
        case kCmdOisReserved111:
        case kCmdOisReserved112:
        case kCmdOisReserved113:
        case kCmdOisReserved114:
        case kCmdOisReserved115:
        case kCmdOisReserved116:
        case kCmdReserved122:
        case kCmdReserved128:
        case kCmdReserved129:
        case kCmdFocusGravityZOverride:
        case kCmdDistortionDataGet: return true;
        default: return false;
    }
}

// Rows answered with nothing done: the actuator's and the stabiliser's
// rows no facade posts (search limits, temperatures and values, offsets,
// drive, option, end stop, biases), and rows whose device no driver of
// this build provides or whose records the wrappers answer.
bool WithoutTheirDevice(unsigned long op) {
    switch (op) {
        case kCmdFocusSearchLimitsSet:
        case kCmdOisTemperatureGet:
        case kCmdOisTemperatureGet2:
        case kCmdOisValuesGet:
        case kCmdFocusOffsetsSet:
        case kCmdFocusDriveSet:
        case kCmdFocusOptionSet:
        case kCmdFocusOptionGet:
        case kCmdFocusEndStopSet:
        case kCmdFocusEndStopGet:
        case kCmdFocusApsBiasSet:
        case kCmdOisBiasSet:
        case kCmdRivaraParamsSet:
        case kCmdStatusLEDBrightnessManSet:
        case kCmdStatusLEDBrightnessManGet:
        case kCmdStatusLEDDebugSet:
        case kCmdPowerSupplyValidateConfig:
        case kCmdTofPriRandomSwapSet:
        case kCmdMultiCamZoomUpdate:
        case kCmdDistortionInfoGet:
        case kCmdSensorStreamingStandby:
        case kCmdMasterSlaveParamsSet: return true;
        default: return false;
    }
}

}  // namespace

int CImageCaptureCore::Refused(const char* what, unsigned long opcode, uint32_t value) {
    if (mDbgLevel >= kDbgLevelError)
        RUZ_ERR(kSource, "%s: command %zu: %s %u refused", Name(), static_cast<size_t>(opcode), what, value);
    return -1;
}

int CImageCaptureCore::CmdRows(unsigned long opcode, uint8_t* p, bool* served) {
    if (const int r = CmdStrobeRows(opcode, p, served); *served) return r;
    *served = true;
    if (AcceptedAlone(opcode)) return 0;
    if (const int r = CmdReplayRows(opcode, p, served); *served) return r;
    *served = true;
    if (IsFocusRow(opcode)) return CmdFocusRows(opcode, p);
    if (WithoutTheirDevice(opcode)) return CmdWithoutDevice(opcode, p);
    switch (opcode) {
        case kCmdTofPreloadFrameSet:
        case kCmdTofFrameSet:
        case kCmdTofOffsetFrameSet:
        case kCmdTofFrameSequenceSet:
        case kCmdTofComplianceModeSet:
        case kCmdTofBuiltinSequenceSet: return CmdTofRows(opcode, p);
        case kCmdProjectorScriptSet:
        case kCmdProjectorLUTSet:
        case kCmdProjectorSequenceSet: return CmdProjectorRows(opcode, p);
        case kCmdNVStorageInfoGet: {  // global: the record's pointer where the flag would be
            if (uint8_t* info = Take<sNVStorageInfoGet>(p).info) NVStorageInfoWrite(info);
            return 0;
        }
        case kCmdDeviceNVMGet: return CmdModuleMemoryGet(p);
        case kCmdDeviceNVMReload: return CmdModuleMemoryReload(p);
        case kCmdSensorChareterizationSet:
        case kCmdISOChareterizationSet: return CmdSensorModeSet(opcode, p);
        case kCmdFocusSoftLandingConfigSet:
        case kCmdFocusSoftLandingConfigGet: return CmdSoftLanding(opcode, p);
        case kCmdCameraAlignmentCalSet: return CmdCameraAlignmentSet(p);
        case kCmdCaptureNow: return CmdCaptureNow(p);
        case kCmdISPConfigured: return CmdISPConfigured(p);
        case kCmdCameraOisVideoExtendedStroke:
            mOisExtendedStroke = Take<sCameraOisVideoExtendedStroke>(p).value != 0;
            return 0;
        case kCmdUBCaptureFramePropertySet: return CmdFramePropertySet(p);
        case kCmdCameraCalibrationDataSet: return CmdCalibrationSet(p);
        case kCmdErrorCountGet: return CmdErrorCountGet(p);
        case kCmdSensorHdrRatioSet: return CmdHdrRatioSet(p);
        case kCmdSensorTemperatureGet: return CmdSensorTemperatureGet(p);
        case kCmdPropertyWrite:
        case kCmdPropertyRead: return CmdProperty(opcode, p);
        case kCmdZoomUpdate:
        case kCmdProcWindowSizeSet: return CmdZoom(opcode, p);
        case kCmdMetaRecordSpareGet: {  // whether the frame-record pool holds a spare record; no facade: the reply in place
            CBufferPool* pool = Pool(kPoolMeta);
            const uint32_t spare = pool && pool->BufferInPoolGet() > 0 ? 1u : 0u;
            Give(p, sReplyWord<kCmdMetaRecordSpareGet>{{}, spare});
            return 0;
        }
        case kCmdDynamicBLCEnable:  // the sensor clamps its black while the dynamic level is off
            mDynamicBlc[0] = Take<sDynamicBLCEnable>(p).value;
            BlackHistoryClear();
            if (mSensor) mSensor->BlackLevelClampEnable(mDynamicBlc[0] == 0);
            return 0;
        case kCmdDynamicBLCConfig: {
            const auto a = Take<sDynamicBLCConfig>(p);
            const uint8_t interval = a.intervalFrames;
            mDynamicBlc[1] = a.enable;
            mDynamicBlc[2] = interval <= kMinBlcIntervalFrames  ? kMinBlcIntervalFrames
                             : interval > kMaxBlcIntervalFrames ? kMaxBlcIntervalFrames
                                                                : interval;
            return 0;
        }
        case kCmdSensorBLCReadEnable:
            mDynamicBlc[3] = Take<sSensorBLCReadEnable>(p).value;
            BlackHistoryClear();
            return 0;
        case kCmdMetaDataNVMEnable: mMetaNvm = Take<sMetaDataNVMEnable>(p).value != 0 && mSensor; return 0;
        case kCmdZoom1xFESCropSet: {
            const sBTRect crop = Take<sZoom1xFESCropSet>(p).crop;
            static_assert(sizeof mFesCrop == sizeof crop);
            memcpy(&mFesCrop, &crop, sizeof crop);
            return 0;
        }
        case kCmdCameraControlROISet: {
            const sBTRect roi = Take<sCameraControlROISet>(p).roi;
            static_assert(sizeof mControlRoi == sizeof roi);
            memcpy(&mControlRoi, &roi, sizeof roi);
            return 0;
        }
        case kCmdSensorBlackLevelUpdate: {
            if (!mSensor) return 0;
            const uint16_t level = Take<sSensorBlackLevelUpdate>(p).value;
            mBlackLevel = level;
            mBlackLevel16 = static_cast<uint16_t>(level << (kPedestalBits - RawBitsOfFormat(mPixelFormat)));
            return 0;
        }
        case kCmdVisionRawResizeEnable:
        case kCmdReplaySifDMAEn:
        case kCmdPreviewScalerSet:
        case kCmdVHDREnable:
        case kCmdUseSingleHeightBuffers4SlavesSet: {
            const uint32_t slot = opcode == kCmdVisionRawResizeEnable ? 0
                                  : opcode == kCmdReplaySifDMAEn      ? 1
                                  : opcode == kCmdPreviewScalerSet    ? 2
                                  : opcode == kCmdVHDREnable          ? 3
                                                                      : 4;
            if (opcode == kCmdVHDREnable && !mSensor) return 0;
            const uint8_t flag = Take<sOne<kCmdVisionRawResizeEnable, uint8_t>>(p).value;
            mStoredSwitches[slot] = opcode == kCmdUseSingleHeightBuffers4SlavesSet
                                        ? Take<sUseSingleHeightBuffers4SlavesSet>(p).value
                                        : flag;
            if (opcode == kCmdReplaySifDMAEn) mReplaySifDma = flag != 0;
            return 0;
        }
        case kCmdInitSifrBufferConfig: InitSifrBuffer(); return 0;
        case kCmdTofControlModeSet:  // stored also without a time-of-flight sensor
        {
            const auto a = Take<sTofControlModeSet>(p);
            mTofControl[0] = a.exclusive;
            mTofControl[1] = a.projectorMode;
            mTofControl[2] = a.byClient;
        }
            return 0;
        default: break;
    }
    return CmdSensorRows(opcode, p, served);
}

// The rows of an absent device: nothing done, 0.
int CImageCaptureCore::CmdWithoutDevice(unsigned long, uint8_t*) { return 0; }

// A device's memory (device, buffer, offset, length in and out): the
// sensor's module memory and the strobe's; the module-memory device and
// its sections are not discovered on this build. The reply's length is
// what was read, 0 when nothing was.
namespace {

// A section's entry: banks held, the current bank, the valid flag, 0, the
// section's size.
template <typename Section>
void SectionEntry(Section* s, uint8_t* e) {
    if (!s) return;
    e[0] = static_cast<uint8_t>(s->GetBankCount());
    e[1] = static_cast<uint8_t>(s->GetBank());
    e[2] = s->Validate() ? 1 : 0;
    const uint32_t size = s->GetSize();
    memcpy(e + 4, &size, sizeof size);
}

}  // namespace

// Six 8-byte entries: the memory chip (its probe's kind code 1-3 and its
// bus address, then a 16-bit 1), then the serial-number, colour, shading,
// defect and display-ALS sections; an absent one is all zero.
void CImageCaptureCore::NVStorageInfoWrite(uint8_t* info) const {
    memset(info, 0, kNVStorageInfoBytes);
    if (!mNVStorageChip) return;
    const uint16_t one = 1;
    info[0] = static_cast<uint8_t>(mNVStorageKind + 1);
    info[1] = mNVStorageChip->Address();
    memcpy(info + 2, &one, sizeof one);
    if (!mNVStorage) return;
    SectionEntry(mNVStorage->serial, info + 8);
    SectionEntry(mNVStorage->color, info + 16);
    SectionEntry(mNVStorage->lsc, info + 24);
    SectionEntry(mNVStorage->dpc, info + 32);
    // The display-ALS block of the layouts that carry one.
    if (const CNVStorageWindow* w = mNVStorage->window) {
        const uint32_t als = w->Size();
        memcpy(info + 42, &one, sizeof one);
        memcpy(info + 44, &als, sizeof als);
    }
}

// The module storage's devices by selector: 4 the chip itself (up to its
// end), 5-8 its sections, 9 the display-ALS window; the bytes read, 0 when
// the read failed or the device is missing (logged).
uint64_t CImageCaptureCore::NVStorageRead(uint32_t device, uint8_t* buffer, uint64_t offset, uint32_t length) const {
    static const char* const kNoSection[] = {"serial number", "color calibration", "lens shading calibration", "DPC",
                                             "Display ALS Calibration"};
    if (device == 4) {
        if (!mNVStorageChip) {
            CLogger::Print("%s: There is no nonvolatile storage device\n", Name());
            return 0;
        }
        const uint32_t size = mNVStorageChip->Capacity();
        if (offset >= size) {
            CLogger::Print("%s: Offset(%zu) is out of range, which is bigger than nvmDataSize(%u)\n", Name(),
                           static_cast<size_t>(offset), size);
            return 0;
        }
        const uint32_t n = length < size - offset ? length : static_cast<uint32_t>(size - offset);
        return mNVStorageChip->Read(static_cast<uint32_t>(offset), buffer, n) ? n : 0;
    }
    const CNVStorageSectionBanks* sections[] = {
        mNVStorage ? mNVStorage->serial : nullptr, mNVStorage ? mNVStorage->color : nullptr,
        mNVStorage ? mNVStorage->lsc : nullptr, mNVStorage ? mNVStorage->dpc : nullptr};
    CNVStorageWindow* window = mNVStorage ? mNVStorage->window : nullptr;
    const uint32_t k = device - 5;
    if ((k < 4 && !sections[k]) || (k == 4 && !window)) {
        CLogger::Print("%s: There is no nonvolatile storage %s device\n", Name(), kNoSection[k]);
        return 0;
    }
    if (offset > 0x7FFFFFFF) return 0;  // past any section
    const auto at = static_cast<int32_t>(offset);
    const uint32_t ok = k < 4 ? sections[k]->Read(at, buffer, length) : window->Read(at, buffer, length);
    return ok ? length : 0;
}

int CImageCaptureCore::CmdModuleMemoryGet(uint8_t* p) {
    auto a = Take<sDeviceNVMGet>(p);
    const uint32_t device = a.device;
    uint8_t* buffer = a.buffer;
    const uint64_t offset = a.offset, length = a.length;
    const uint32_t want = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
    uint64_t read = 0;
    if (device == kDeviceSensor && !mSensor) {
        CLogger::Print("%s: There is no sensor\n", Name());
    } else if (device == kDeviceSensor) {
        if (ModuleOffsetFits(offset)) read = mSensor->NVMDataGet(static_cast<uint32_t>(offset), buffer, want, false);
    } else if (device >= kDeviceNVStorage && device <= kDeviceLastSection) {
        if (buffer) read = NVStorageRead(device, buffer, offset, want);
    } else if (device >= kDeviceFirstStrobeMemory && device <= kDeviceLastStrobeMemory && mStrobe) {
        static constexpr uint32_t kModes[] = {1, 0, 3};
        read = mStrobe->NVMDataGet(kModes[device - kDeviceFirstStrobeMemory], buffer, want);
    } else if (device >= kDeviceNVStorage || mDbgLevel >= kDbgLevelError) {
        CLogger::Print("%s: There is no device\n", Name());
    }
    a.length = read;
    Give(p, a);
    return 0;
}

bool CImageCaptureCore::ModuleOffsetFits(uint64_t offset) const {
    const uint32_t size = mSensor->NVMSizeGet();
    if (offset < size) return true;
    CLogger::Print("%s: Offset(%zu) is out of range, which is bigger than nvmDataSize(%u)\n", Name(),
                   static_cast<size_t>(offset), size);
    return false;
}

// The sensor's memory read again (device, offset, length), with the
// channel's rail 6 held on and the sensor reset first.
int CImageCaptureCore::CmdModuleMemoryReload(const uint8_t* p) {
    const auto a = Take<sDeviceNVMReload>(p);
    const uint32_t device = a.device;
    const uint64_t offset = a.offset, length = a.length;
    CPowerSupply* ps = CPowerSupply::instance;
    bool wasOn = false;
    if (ps) ps->TurnOnRailTemporarily(&wasOn, mChannel, ePowerRailAll);
    if (mSensor) mSensor->Reset();
    if (device == kDeviceSensor && !mSensor) {
        CLogger::Print("%s: There is no sensor\n", Name());
    } else if (device == kDeviceSensor) {
        if (ModuleOffsetFits(offset))
            mSensor->NVMDataGet(static_cast<uint32_t>(offset), nullptr,
                                length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length), true);
        // The projector's own memories are read again with the module's.
        const uint32_t kind = mStrobe ? mStrobe->GetLEDType() : 0;
        if (kind == kStrobeKindProjector || kind == kStrobeKindProjector2) {
            CLogger::Print("%s: reload Vozidi and Rivara NVMs\n", Name());
            mStrobe->ReloadStrobeSN();
        }
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Print("%s: There is no device\n", Name());
    }
    if (ps) ps->RestoreTemporaryRailState(wasOn, mChannel, ePowerRailAll);
    return 0;
}

// 14 sets one field of the focus movement's soft-landing record (value,
// selector, delay, step delay), 15 reads the infinity side's back into the
// caller's record of the same layout.
int CImageCaptureCore::CmdSoftLanding(unsigned long opcode, uint8_t* p) {
    CCaptureFocus::sMultistep& m = mFocusMove->MoveEdit();
    if (opcode == kCmdFocusSoftLandingConfigSet) {
        const sFocusSoftLanding c = Take<sFocusSoftLandingConfigSet>(p).config;
        mFocusMove->SoftLandingConfigSet(c.value, c.selector, c.delay, c.stepDelay);
        return 0;
    }
    sFocusSoftLanding* out = Take<sFocusSoftLandingConfigGet>(p).out;
    if (!out) return 0;
    // The caller's record may sit anywhere: each field copied as bytes.
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    memcpy(bytes + offsetof(sFocusSoftLanding, value), &m.infinity.stepSize, sizeof out->value);
    memcpy(bytes + offsetof(sFocusSoftLanding, selector), &m.infinity.limit, sizeof out->selector);
    memcpy(bytes + offsetof(sFocusSoftLanding, delay), &m.infinity.delay, sizeof out->delay);
    memcpy(bytes + offsetof(sFocusSoftLanding, stepDelay), &m.infinity.stepDelay, sizeof out->stepDelay);
    return 0;
}

// The module's camera-alignment record (the caller's bytes and their
// count): kept only when its identity (bytes 7-30) is the sensor module's
// first 24 bytes; then three signed 1.11 values from bytes 1-6 (most
// significant first, bit 15 the sign). A record too short for its fields
// is refused; any other mismatch clears the values.
int CImageCaptureCore::CmdCameraAlignmentSet(const uint8_t* p) {
    constexpr uint64_t kRecordBytes = 31, kIdAt = 7, kIdBytes = 24;
    const auto a = Take<sCameraAlignmentCalSet>(p);
    const auto* rec = static_cast<const uint8_t*>(a.data);
    const uint64_t size = a.bytes;
    if (!rec || size < kRecordBytes)
        return Refused("camera alignment record size", kCmdCameraAlignmentCalSet, static_cast<uint32_t>(size));
    if (!mSensor) return 0;
    uint8_t id[kIdBytes] = {};
    const bool same = mSensor->NVMDataGet(0, id, kIdBytes, false) == kIdBytes && memcmp(id, rec + kIdAt, kIdBytes) == 0;
    for (unsigned i = 0; i < 3; ++i) {
        const uint16_t v = static_cast<uint16_t>(rec[1 + 2 * i] << 8 | rec[2 + 2 * i]);
        const float magnitude = static_cast<float>(v & 0x7FFF) / 2048.0f;
        mCameraAlignment[i] = !same ? 0.0f : (v & 0x8000) ? -magnitude : magnitude;
    }
    return same ? 0 : -1;
}

// 60 keeps a mode's first four values, 61 its last two.
int CImageCaptureCore::CmdSensorModeSet(unsigned long opcode, const uint8_t* p) {
    const uint8_t mode = Take<sISOChareterizationSet>(p).mode;  // first in both records
    if (mode >= kSensorModes) return Refused("sensor mode", opcode, mode);
    if (opcode == kCmdSensorChareterizationSet) {
        const auto a = Take<sSensorChareterizationSet>(p);
        for (uint32_t i = 0; i < 4; ++i) mSensorModeTable[mode][i] = a.noiseModel[i];
    } else {
        const auto a = Take<sISOChareterizationSet>(p);
        mSensorModeTable[mode][kSensorModeIsoBase] = a.isoBase;
        mSensorModeTable[mode][kSensorModeIsoBase + 1] = a.isoLast;
    }
    return 0;
}

int CImageCaptureCore::CmdFramePropertySet(const uint8_t* p) {
    const auto a = Take<sUBCaptureFramePropertySet>(p);
    const uint8_t n = a.count;
    if (n > kFrameProperties) return Refused("frame property count", kCmdUBCaptureFramePropertySet, n);
    memset(mFrameProperty, 0, sizeof mFrameProperty);
    memset(mFramePropertyValue, 0, sizeof mFramePropertyValue);
    memcpy(mFrameProperty, a.properties, n);
    memcpy(mFramePropertyValue, a.values, sizeof a.values[0] * n);
    mFramePropertyCount = n;
    return 0;
}

// The first unbinned configuration whose width lies within 10 pixels of
// the calibration's aspect at its height is the calibration's.
int CImageCaptureCore::CmdCalibrationSet(const uint8_t* p) {
    sCalibration c;
    memcpy(&c, Take<sCameraCalibrationDataSet>(p).calibration, sizeof c);
    if (c.height == 0) return Refused("calibration height", kCmdCameraCalibrationDataSet, 0);
    if (!mSensor) {
        CLogger::Print("%s: %s: Failed to set calibration, sensor is missing!\n", Name(), "CmdProcessor");
        return 0;
    }
    mCalibConfig = -1;
    for (int16_t i = 0; i < 64; ++i) {
        sCImageSensorConfig k{};
        if (mSensor->ConfigGet(i, &k) != 0) break;
        const int64_t want = int64_t{c.width} * k.height / c.height;
        const int64_t diff = want > k.width ? want - k.width : k.width - want;
        if (diff <= 10 && k.binH == 0 && k.binV == 0) {
            mCalibConfig = i;
            break;
        }
    }
    if (mCalibConfig < 0)
        CLogger::Print("%s: %s: Fail to match calibraiton config %ux%u\n", Name(), "CmdProcessor", c.width, c.height);
    memcpy(mCalibration, &c, sizeof c);
    mCalibrationValid = true;
    ComputeCameraCalData();
    return 0;
}

int CImageCaptureCore::CmdErrorCountGet(const uint8_t* p) {
    const auto a = Take<sErrorCountGet>(p);
    const uint32_t source = a.source;
    uint32_t n = 0;
    switch (source) {
        case 0:
            if (mMipi) n = mMipi->ErrorCountGet();
            else if (mDbgLevel >= kDbgLevelWarning)
                CLogger::Print("src = 0 when MIPI is not available, return errorCount = 0!!!\n");
            break;
        case 1: n = mSmb ? mSmb->ErrorCountGet() : 0; break;
        case 2: n = mSifErrorCount; break;
        case 3: n = mMotionPktErrorCount; break;
        case 4:
            if (mLpdp) n = mLpdp->ErrorCheck(static_cast<int>(mChannel));
            else if (mDbgLevel >= kDbgLevelWarning)
                CLogger::Print("src = 0 when LPDP is not available, return errorCount = 0!!!\n");
            break;
        case 5: n = mMissedArmCount.load(); break;
        case 6: n = mProjErrorCount; break;
        case 7: n = mFlagThrottle & 0x7FFFFFFFu; break;
        case 8:
            if (mStrobe) n = mStrobe->StrobeErrorCountGet();
            else if (mDbgLevel >= kDbgLevelWarning)
                CLogger::Print("src = 0 when Strobe is not available, return errorCount = 0!!!\n");
            break;
        default: break;
    }
    Reply(a.count, n);
    return 0;
}

// The sensor's own operations; each needs the image sensor.
int CImageCaptureCore::CmdSensorRows(unsigned long opcode, uint8_t* p, bool* served) {
    switch (opcode) {
        case kCmdSensorCustomSettingsSet: {
            const auto a = Take<sSensorCustomSettingsSet>(p);
            const uint16_t n = a.count;
            const uint16_t* regs = a.addresses;
            const uint8_t* values = a.values;
            if (mSensor && regs && values)
                for (uint16_t i = 0; i < n && i < kMaxCustomSettings; ++i)
                    mSensor->CustomSettingsSet(regs[i], values[i]);
            return 0;
        }
        case kCmdSensorBLCUpdateSuspend:
            if (mSensor) mSensor->BLCUpdateSuspend();
            return 0;
        case kCmdSensorBLCUpdateResume:
            if (mSensor) mSensor->BLCUpdateResume();
            return 0;
        case kCmdSensorBinningModeSet:
            if (mSensor) mSensor->SetBinningMode(Take<sSensorBinningModeSet>(p).value);
            return 0;
        case kCmdSensorSecureBootSequenceSet: return CmdSensorSecureBootSeqSet(p);
        case kCmdSensorPublicKey: return CmdSensorPublicKey(p);
        case kCmdSensorHsOutputLevelSet:
            return mSensor && mSensor->SensorHsOutputLevelSet(Take<sSensorHsOutputLevelSet>(p).value) != 0 ? -1 : 0;
        case kCmdSensorValidateConfig: {
            const uint32_t r = mSensor ? mSensor->ValidateConfig() : 0;
            Give(p, sSensorValidateConfig{{}, r});
            return 0;
        }
        case kCmdSensorDefectTableGet: {  // the count in place; without a sensor the information zeroed
            auto a = Take<sSensorDefectTableGet>(p);
            uint32_t count = 0;
            auto* table = static_cast<sSensorStaticDefectTable*>(a.info);
            if (mSensor) {
                mSensor->StaticDefectTableGet(a.config, table, &count, static_cast<uint16_t(*)[5]>(a.dpc));
                if (a.sifBinning) UpdateDPCForSIFBinning(table);  // the interface bins by 2
            } else if (a.info) {
                memset(a.info, 0, kDefectInfoBytes);
            }
            a.count = count;
            Give(p, a);
            return 0;
        }
        case kCmdSensorCurrentMipiFreqGet:
        case kCmdSensorMipiFrequencyGet:
        case kCmdSensorMipiFreqSet:
        case kCmdSensorCurrentMipiFrequencyTotalGet:
        case kCmdSensorCurrentChargePumpFreqGet:
        case kCmdSensorChargePumpFrequencyGet:
        case kCmdSensorChargePumpFreqSet:
        case kCmdSensorCurrentChargePumpFrequencyTotalGet:
        case kCmdSensorCurrentAgileFreqArrayGet:
        case kCmdSensorCurrentAgileFreqArraySet:
        case kCmdSensorAgileFreqArrayTotalGet:
        case kCmdSensorCurrentPixFreqGet:
        case kCmdSensorPixFrequencyGet:
        case kCmdSensorLpdpFrequencyGet: return CmdSensorFrequency(opcode, p);
        case kCmdSensorPerModuleLSCInfoGet: {  // the per-module shading grid's description, each in the host's width
            uint32_t a = 0, b = 0, c = 0;
            if (mSensor) mSensor->PerModuleLSCInfoGet(&a, &b, &c);
            else CLogger::Print("%s: There is no sensor\n", Name());
            const auto out = Take<sSensorPerModuleLSCInfoGet>(p);
            Reply(out.columns, a);
            Reply(out.rows, b);
            Reply(out.bytes, c);
            return 0;
        }
        case kCmdSensorPerModuleLSCGet:  // the per-module shading grid through the four pointers
            if (mSensor) {
                const auto a = Take<sSensorPerModuleLSCGet>(p);
                mSensor->PerModuleLSCGet(a.columns, a.rows, a.gains, a.centres);
            } else CLogger::Print("%s: There is no sensor\n", Name());
            return 0;
        case kCmdSensorFPDCGet: {
            auto* record = static_cast<sSensorFPDC*>(Take<sSensorFPDCGet>(p).out);
            if (!mSensor) CLogger::Print("%s: CIC_CMD_SENSOR_FPDC_GET - There is no sensor\n", Name());
            else if (mSensor->FPDCGet(record) != 0)
                CLogger::Print("%s: CIC_CMD_SENSOR_FPDC_GET - FPDCGet() failed\n", Name());
            return 0;
        }
        case kCmdSensorPixFreqSet:
        case kCmdSensorEnableSideband:
        case kCmdCreateNewConfig:
            // No pixel-clock choice, side band or custom configuration in
            // the sensor base for these to reach.
            return 0;
        default: *served = false; return 0;
    }
}

// The frequency rows: the current selections and counts, the frequency of
// an index (the sensor's getters tell the one in use: they take no index)
// and the selections the host sets, failure answered as 1.
int CImageCaptureCore::CmdSensorFrequency(unsigned long opcode, uint8_t* p) {
    CImageSensor* s = mSensor;
    const auto selection = [](uint32_t v) { return static_cast<int32_t>(static_cast<int16_t>(v)); };
    // A selection below 0 (none made) stands for the first.
    const auto inUse = [&](uint32_t current) {
        const int32_t c = selection(current);
        return Take<sSensorMipiFrequencyGet>(p).index == static_cast<uint32_t>(c < 0 ? 0 : c);  // every query's index
    };
    // The frequency queries share one record: the index, then the reply's pointer.
    const auto frequencyOut = [&] { return static_cast<uint32_t*>(Take<sSensorMipiFrequencyGet>(p).out); };
    switch (opcode) {
        case kCmdSensorCurrentMipiFreqGet:
            Reply(Take<sSensorCurrentMipiFreqGet>(p).out, s ? selection(s->MipiFreqConfigCurrent()) : 0);
            break;
        case kCmdSensorCurrentChargePumpFreqGet:
            Reply(Take<sSensorCurrentChargePumpFreqGet>(p).out, s ? selection(s->ChargePumpFreqConfigGet()) : 0);
            break;
        case kCmdSensorCurrentAgileFreqArrayGet:
            Reply(Take<sSensorCurrentAgileFreqArrayGet>(p).out, s ? selection(s->AgileFreqCurrent()) : 0);
            break;
        case kCmdSensorCurrentPixFreqGet:
            Reply(Take<sSensorCurrentPixFreqGet>(p).out, 0);
            break;  // the base keeps no pixel-clock choice
        case kCmdSensorCurrentMipiFrequencyTotalGet:
            Reply(Take<sSensorCurrentMipiFrequencyTotalGet>(p).out, s ? s->MipiFreqConfigCountGet() : 0);
            break;
        case kCmdSensorCurrentChargePumpFrequencyTotalGet:
            Reply(Take<sSensorCurrentChargePumpFrequencyTotalGet>(p).out, 0);
            break;
        case kCmdSensorAgileFreqArrayTotalGet:
            CLogger::Print("%s:  CIC_CMD_SENSOR_AGILE_CURRENT_FREQUENCY_ARRAY_TOTAL_GET  LINE:%d\n", Name(), __LINE__);
            Reply(Take<sSensorAgileFreqArrayTotalGet>(p).out, s ? s->AgileFreqArrayCountGet() : 0);
            break;
        // The sensor tells the frequency of its selection in use: another
        // index answers 0 rather than that one's (no pixel-clock or link
        // choice is kept: index 0 is theirs).
        case kCmdSensorMipiFrequencyGet:
            if (s) Reply(frequencyOut(), inUse(s->MipiFreqConfigCurrent()) ? s->MipiFreqGet() : 0);
            break;
        case kCmdSensorChargePumpFrequencyGet:
            if (s) Reply(frequencyOut(), inUse(s->ChargePumpFreqConfigGet()) ? s->ChargePumpFreqGet() : 0);
            break;
        case kCmdSensorPixFrequencyGet:
            if (s) Reply(frequencyOut(), inUse(0) ? s->PixFreqGet() : 0);
            break;
        case kCmdSensorLpdpFrequencyGet:
            if (s) Reply(static_cast<uint64_t*>(Take<sSensorLpdpFrequencyGet>(p).out), inUse(0) ? s->LpdpFreqGet() : 0);
            break;
        case kCmdSensorMipiFreqSet:
        case kCmdSensorChargePumpFreqSet: {
            auto a = Take<sSensorMipiFreqSet>(p);  // the charge pump's record is the same
            const uint32_t index = a.index;
            uint32_t failed = 0;
            if (s)
                failed =
                    (opcode == kCmdSensorMipiFreqSet ? s->MipiFreqConfigSet(index)
                                                     : s->ChargePumpFreqConfigSet(static_cast<uint16_t>(index))) != 0;
            a.failed = failed;
            Give(p, a);
            break;
        }
        case kCmdSensorCurrentAgileFreqArraySet: {
            // The time-of-flight illuminator's channel takes the host's
            // array (its count) as agile clocking's parameters.
            const bool tof = TofSensorPresent() && mStrobe && mStrobe->GetLEDType() == kStrobeKindTof;
            auto a = Take<sSensorCurrentAgileFreqArraySet>(p);
            a.failed = tof ? (TofAgileSet(a.array, a.count) != 0 ? 1 : 0)
                           : (s && s->CurrAgileFreqArraySet(a.frequencyId) != 0 ? 1 : 0);
            Give(p, a);
            break;
        }
        default: break;
    }
    return 0;
}
