// The capture command table beyond the lifecycle's and the channel
// settings' rows: the sensor-mode and calibration records, the stored
// switches, the error counts, module memory and the sensor's own
// operations, and the rows of devices this build has no driver for
// (focus actuator, stabiliser, LED, projector control, time-of-flight,
// replay), which answer as without the device. Host values are checked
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

constexpr const char* kSource = "CImageCaptureCoreCmd";
constexpr size_t kDefectInfoBytes = 20;
constexpr size_t kNVStorageInfoBytes = 6 * 8;

// Accepted without effect.
bool AcceptedAlone(unsigned long op) {
    switch (op) {
        case 38:
        case 44:
        case 82:
        case 83:
        case 100:
        case 106:
        case 108:
        case 109:
        case 111:
        case 112:
        case 113:
        case 114:
        case 115:
        case 116:
        case 122:
        case 128:
        case 129:
        case 166:
        case 184: return true;
        default: return false;
    }
}

// Rows whose device no driver of this build provides: focus actuator and
// stabiliser, strobe, LED and projector, module memory, time-of-flight,
// flash and the multi-camera records the wrappers answer.
bool WithoutTheirDevice(unsigned long op) {
    switch (op) {
        case 11:
        case 12:
        case 13:
        case 59:
        case 101:
        case 105:
        case 110:
        case 117:
        case 125:
        case 126:
        case 127:
        case 130:
        case 131:
        case 132:
        case 133:
        case 137:
        case 170:
        case 171:
        case 143:
        case 149:
        case 157:
        case 158:
        case 159:
        case 190:
        case 163:
        case 212:
        case 97:
        case 179:
        case 218:
        case 220: return true;
        default: return false;
    }
}

// The calibration the host gives (40 bytes): its width and height, the
// calibrated principal point, scale and second value.
struct sCalibration {
    uint32_t width, height;
    double x, y, scale, second;
};
static_assert(sizeof(sCalibration) == 40);

}  // namespace

int CImageCaptureCore::Refused(const char* what, unsigned long opcode, uint32_t value) {
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, __LINE__, "%s: command %zu: %s %u refused", Name(),
                       static_cast<size_t>(opcode), what, value);
    return -1;
}

int CImageCaptureCore::CmdRows(unsigned long opcode, uint8_t* p, bool* served) {
    if (const int r = CmdStrobeRows(opcode, p, served); *served) return r;
    *served = true;
    if (AcceptedAlone(opcode)) return 0;
    if (const int r = CmdReplayRows(opcode, p, served); *served) return r;
    *served = true;
    if (WithoutTheirDevice(opcode)) return CmdWithoutDevice(opcode, p);
    switch (opcode) {
        case 204:
        case 205:
        case 206:
        case 207:
        case 208:
        case 210: return CmdTofRows(opcode, p);
        case 123:
        case 142: return CmdProjectorRows(opcode, p);
        case 160: {  // global: the record's pointer at 8
            uint8_t* info;
            memcpy(&info, p + kFlagAt, sizeof info);
            if (info) NVStorageInfoWrite(info);
            return 0;
        }
        case 28: return CmdModuleMemoryGet(p);
        case 29: return CmdModuleMemoryReload(p);
        case 60:
        case 61: return CmdSensorModeSet(opcode, p);
        case 14:
        case 15: return CmdSoftLanding(opcode, p);
        case 135: return CmdCameraAlignmentSet(p);
        case 155: return CmdCaptureNow(p);
        case 45: return CmdISPConfigured(p);
        case 169: mOisExtendedStroke = Arg<uint8_t>(p, 0) != 0; return 0;
        case 203: return CmdFramePropertySet(p);
        case 199: return CmdCalibrationSet(p);
        case 69: return CmdErrorCountGet(p);
        case 84: return CmdHdrRatioSet(p);
        case 41: return CmdSensorTemperatureGet(p);
        case 90:
        case 91: return CmdProperty(opcode, p);
        case 96:
        case 99: return CmdZoom(opcode, p);
        case 19: {  // whether the frame-record pool holds a spare record; no facade: the reply in place
            CBufferPool* pool = Pool(kPoolMeta);
            const uint32_t spare = pool && pool->BufferInPoolGet() > 0 ? 1u : 0u;
            memcpy(p + kArgsAt, &spare, sizeof spare);
            return 0;
        }
        case 73:  // the sensor clamps its black while the dynamic level is off
            mDynamicBlc[0] = Arg<uint8_t>(p, 0);
            BlackHistoryClear();
            if (mSensor) mSensor->BlackLevelClampEnable(mDynamicBlc[0] == 0);
            return 0;
        case 74: {
            const uint8_t interval = Arg<uint8_t>(p, 1);
            mDynamicBlc[1] = Arg<uint8_t>(p, 0);
            mDynamicBlc[2] = interval < 2 ? 1 : interval > 64 ? 64 : interval;
            return 0;
        }
        case 75:
            mDynamicBlc[3] = Arg<uint8_t>(p, 0);
            BlackHistoryClear();
            return 0;
        case 87: mMetaNvm = Arg<uint8_t>(p, 0) != 0 && mSensor; return 0;
        case 95: memcpy(&mFesCrop, p + kArgsAt, sizeof mFesCrop); return 0;
        case 201: memcpy(&mControlRoi, p + kArgsAt, sizeof mControlRoi); return 0;
        case 183: {
            if (!mSensor) return 0;
            const uint16_t level = Arg<uint16_t>(p, 0);
            mBlackLevel = level;
            mBlackLevel16 = static_cast<uint16_t>(level << (16 - RawBitsOfFormat(mPixelFormat)));
            return 0;
        }
        case 191:
        case 195:
        case 198:
        case 213:
        case 224: {
            const uint32_t slot = opcode == 191 ? 0 : opcode == 195 ? 1 : opcode == 198 ? 2 : opcode == 213 ? 3 : 4;
            if (opcode == 213 && !mSensor) return 0;
            mStoredSwitches[slot] = opcode == 224 ? Arg<uint16_t>(p, 0) : Arg<uint8_t>(p, 0);
            if (opcode == 195) mReplaySifDma = Arg<uint8_t>(p, 0) != 0;
            return 0;
        }
        case 202: InitSifrBuffer(); return 0;
        case 211:  // stored also without a time-of-flight sensor
            mTofControl[0] = Arg<uint32_t>(p, 0);
            mTofControl[1] = Arg<uint32_t>(p, 4);
            mTofControl[2] = Arg<uint32_t>(p, 8);
            return 0;
        default: break;
    }
    return CmdSensorRows(opcode, p, served);
}

// The rows of an absent device: nothing done, 0, and the replies the
// rows give for one.
int CImageCaptureCore::CmdWithoutDevice(unsigned long opcode, uint8_t* p) {
    switch (opcode) {
        case 163: {  // no actuator: the reply says it failed
            const uint32_t failed = 1;
            memcpy(p + kArgsAt + 4, &failed, sizeof failed);
            return 0;
        }
        default: return 0;
    }
}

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
    const uint32_t device = Arg<uint32_t>(p, 0);
    auto* buffer = Arg<uint8_t*>(p, 8);
    const uint64_t offset = Arg<uint64_t>(p, 16), length = Arg<uint64_t>(p, 24);
    const uint32_t want = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
    uint64_t read = 0;
    if (device == 0 && !mSensor) {
        CLogger::Print("%s: There is no sensor\n", Name());
    } else if (device == 0) {
        if (ModuleOffsetFits(offset)) read = mSensor->NVMDataGet(static_cast<uint32_t>(offset), buffer, want, false);
    } else if (device >= 4 && device <= 9) {
        if (buffer) read = NVStorageRead(device, buffer, offset, want);
    } else if (device >= 10 && device <= 12 && mStrobe) {
        static constexpr uint32_t kModes[] = {1, 0, 3};
        read = mStrobe->NVMDataGet(kModes[device - 10], buffer, want);
    } else if (device >= 4 || mDbgLevel >= kDbgLevelError) {
        CLogger::Print("%s: There is no device\n", Name());
    }
    memcpy(p + kArgsAt + 24, &read, sizeof read);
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
    const uint32_t device = Arg<uint32_t>(p, 0);
    const uint64_t offset = Arg<uint64_t>(p, 8), length = Arg<uint64_t>(p, 16);
    CPowerSupply* ps = CPowerSupply::instance;
    bool wasOn = false;
    if (ps) ps->TurnOnRailTemporarily(&wasOn, mChannel, ePowerRailAll);
    if (mSensor) mSensor->Reset();
    if (device == 0 && !mSensor) {
        CLogger::Print("%s: There is no sensor\n", Name());
    } else if (device == 0) {
        if (ModuleOffsetFits(offset))
            mSensor->NVMDataGet(static_cast<uint32_t>(offset), nullptr,
                                length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length), true);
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
    if (opcode == 14) {
        mFocusMove->SoftLandingConfigSet(Arg<uint16_t>(p, 0), Arg<uint16_t>(p, 2), Arg<uint32_t>(p, 4),
                                         Arg<uint32_t>(p, 8));
        return 0;
    }
    auto* out = Arg<uint8_t*>(p, 0);
    if (!out) return 0;
    memcpy(out, &m.infinity.stepSize, 2);
    memcpy(out + 2, &m.infinity.limit, 2);
    memcpy(out + 4, &m.infinity.delay, 4);
    memcpy(out + 8, &m.infinity.stepDelay, 4);
    return 0;
}

// The module's camera-alignment record (the caller's bytes and their
// count): kept only when its identity (bytes 7-30) is the sensor module's
// first 24 bytes; then three signed 1.11 values from bytes 1-6 (most
// significant first, bit 15 the sign). A record too short for its fields
// is refused; any other mismatch clears the values.
int CImageCaptureCore::CmdCameraAlignmentSet(const uint8_t* p) {
    constexpr uint64_t kRecordBytes = 31, kIdAt = 7, kIdBytes = 24;
    const auto* rec = Arg<const uint8_t*>(p, 0);
    const uint64_t size = Arg<uint64_t>(p, 8);
    if (!rec || size < kRecordBytes) return Refused("camera alignment record size", 135, static_cast<uint32_t>(size));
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
    const uint8_t mode = Arg<uint8_t>(p, 0);
    if (mode >= kSensorModes) return Refused("sensor mode", opcode, mode);
    if (opcode == 60) {
        for (uint32_t i = 0; i < 4; ++i) mSensorModeTable[mode][i] = Arg<uint32_t>(p, 4 + 4 * i);
    } else {
        mSensorModeTable[mode][4] = Arg<uint32_t>(p, 4);
        mSensorModeTable[mode][5] = Arg<uint32_t>(p, 8);
    }
    return 0;
}

int CImageCaptureCore::CmdFramePropertySet(const uint8_t* p) {
    constexpr size_t kValuesAt = 12, kCountAt = 36;
    const uint8_t n = Arg<uint8_t>(p, kCountAt);
    if (n > kFrameProperties) return Refused("frame property count", 203, n);
    memset(mFrameProperty, 0, sizeof mFrameProperty);
    memset(mFramePropertyValue, 0, sizeof mFramePropertyValue);
    memcpy(mFrameProperty, p + kArgsAt, n);
    memcpy(mFramePropertyValue, p + kArgsAt + kValuesAt, 2u * n);
    mFramePropertyCount = n;
    return 0;
}

// The first unbinned configuration whose width lies within 10 pixels of
// the calibration's aspect at its height is the calibration's.
int CImageCaptureCore::CmdCalibrationSet(const uint8_t* p) {
    sCalibration c;
    memcpy(&c, p + kArgsAt, sizeof c);
    if (c.height == 0) return Refused("calibration height", 199, 0);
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
    const uint32_t source = Arg<uint32_t>(p, 0);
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
    ReplyThrough<uint32_t>(p, 8, n);
    return 0;
}

// The sensor's own operations; each needs the image sensor.
int CImageCaptureCore::CmdSensorRows(unsigned long opcode, uint8_t* p, bool* served) {
    switch (opcode) {
        case 40: {
            const uint16_t n = Arg<uint16_t>(p, 0);
            const auto* regs = Arg<const uint16_t*>(p, 8);
            const auto* values = Arg<const uint8_t*>(p, 16);
            if (mSensor && regs && values)
                for (uint16_t i = 0; i < n && i < kMaxCustomSettings; ++i)
                    mSensor->CustomSettingsSet(regs[i], values[i]);
            return 0;
        }
        case 71:
            if (mSensor) mSensor->BLCUpdateSuspend();
            return 0;
        case 72:
            if (mSensor) mSensor->BLCUpdateResume();
            return 0;
        case 85:
            if (mSensor) mSensor->SetBinningMode(Arg<uint32_t>(p, 0));
            return 0;
        case 124: return CmdSensorSecureBootSeqSet(p);
        case 77: return CmdSensorPublicKey(p);
        case 185: return mSensor && mSensor->SensorHsOutputLevelSet(Arg<uint16_t>(p, 0)) != 0 ? -1 : 0;
        case 189: {
            const uint32_t r = mSensor ? mSensor->ValidateConfig() : 0;
            memcpy(p + kArgsAt, &r, sizeof r);
            return 0;
        }
        case 47: {  // the count in place; without a sensor the information zeroed
            auto* info = Arg<uint8_t*>(p, 8);
            uint32_t count = 0;
            auto* table = reinterpret_cast<sSensorStaticDefectTable*>(info);
            if (mSensor) {
                mSensor->StaticDefectTableGet(Arg<uint32_t>(p, 0), table, &count, Arg<uint16_t(*)[5]>(p, 24));
                if (Arg<uint8_t>(p, 32)) UpdateDPCForSIFBinning(table);  // the interface bins by 2
            } else if (info) {
                memset(info, 0, kDefectInfoBytes);
            }
            memcpy(p + kArgsAt + 16, &count, sizeof count);
            return 0;
        }
        case 48:
        case 49:
        case 50:
        case 51:
        case 52:
        case 53:
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 66:
        case 67:
        case 217: return CmdSensorFrequency(opcode, p);
        case 64: {  // the per-module shading grid's description, each in the host's width
            uint32_t a = 0, b = 0, c = 0;
            if (mSensor) mSensor->PerModuleLSCInfoGet(&a, &b, &c);
            else CLogger::Print("%s: There is no sensor\n", Name());
            ReplyThrough<uint8_t>(p, 0, static_cast<uint8_t>(a));
            ReplyThrough<uint8_t>(p, 8, static_cast<uint8_t>(b));
            ReplyThrough<uint16_t>(p, 16, static_cast<uint16_t>(c));
            return 0;
        }
        case 65:  // the per-module shading grid through the four pointers
            if (mSensor)
                mSensor->PerModuleLSCGet(Arg<uint8_t*>(p, 0), Arg<uint8_t*>(p, 8), Arg<float*>(p, 16),
                                         Arg<float*>(p, 24));
            else CLogger::Print("%s: There is no sensor\n", Name());
            return 0;
        case 78: {
            auto* record = Arg<sSensorFPDC*>(p, 0);
            if (!mSensor) CLogger::Print("%s: CIC_CMD_SENSOR_FPDC_GET - There is no sensor\n", Name());
            else if (mSensor->FPDCGet(record) != 0)
                CLogger::Print("%s: CIC_CMD_SENSOR_FPDC_GET - FPDCGet() failed\n", Name());
            return 0;
        }
        case 68:
        case 138:
        case 156:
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
        return Arg<uint32_t>(p, 0) == static_cast<uint32_t>(c < 0 ? 0 : c);
    };
    switch (opcode) {
        case 48: ReplyThrough<int32_t>(p, 0, s ? selection(s->MipiFreqConfigCurrent()) : 0); break;
        case 52: ReplyThrough<int32_t>(p, 0, s ? selection(s->ChargePumpFreqConfigGet()) : 0); break;
        case 56: ReplyThrough<int32_t>(p, 0, s ? selection(s->AgileFreqCurrent()) : 0); break;
        case 66: ReplyThrough<int32_t>(p, 0, 0); break;  // the base keeps no pixel-clock choice
        case 51: ReplyThrough<uint32_t>(p, 0, s ? s->MipiFreqConfigCountGet() : 0); break;
        case 55: ReplyThrough<uint32_t>(p, 0, 0); break;
        case 58:
            CLogger::Print("%s:  CIC_CMD_SENSOR_AGILE_CURRENT_FREQUENCY_ARRAY_TOTAL_GET  LINE:%d\n", Name(), __LINE__);
            ReplyThrough<uint32_t>(p, 0, s ? s->AgileFreqArrayCountGet() : 0);
            break;
        // The sensor tells the frequency of its selection in use: another
        // index answers 0 rather than that one's (no pixel-clock or link
        // choice is kept: index 0 is theirs).
        case 49:
            if (s) ReplyThrough<uint32_t>(p, 8, inUse(s->MipiFreqConfigCurrent()) ? s->MipiFreqGet() : 0);
            break;
        case 53:
            if (s) ReplyThrough<uint32_t>(p, 8, inUse(s->ChargePumpFreqConfigGet()) ? s->ChargePumpFreqGet() : 0);
            break;
        case 67:
            if (s) ReplyThrough<uint32_t>(p, 8, inUse(0) ? s->PixFreqGet() : 0);
            break;
        case 217:
            if (s) ReplyThrough<uint64_t>(p, 8, inUse(0) ? s->LpdpFreqGet() : 0);
            break;
        case 50:
        case 54: {
            const uint32_t index = Arg<uint32_t>(p, 0);
            uint32_t failed = 0;
            if (s)
                failed = (opcode == 50 ? s->MipiFreqConfigSet(index)
                                       : s->ChargePumpFreqConfigSet(static_cast<uint16_t>(index))) != 0;
            memcpy(p + kArgsAt + 4, &failed, sizeof failed);
            break;
        }
        case 57: {
            // The time-of-flight illuminator's channel takes the host's
            // array (its count) as agile clocking's parameters.
            const bool tof = TofSensorPresent() && mStrobe && mStrobe->GetLEDType() == kStrobeKindTof;
            const uint32_t failed = tof ? (TofAgileSet(Arg<const uint32_t*>(p, 8), Arg<uint32_t>(p, 4)) != 0 ? 1 : 0)
                                        : (s && s->CurrAgileFreqArraySet(Arg<uint32_t>(p, 0)) != 0 ? 1 : 0);
            memcpy(p + kArgsAt + 16, &failed, sizeof failed);
            break;
        }
        default: break;
    }
    return 0;
}
