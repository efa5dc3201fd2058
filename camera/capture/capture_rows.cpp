// The capture command table beyond the lifecycle's and the channel
// settings' rows: the sensor-mode and calibration records, the stored
// switches, the error counts and the sensor's own operations, and the
// rows of devices this build has no driver for (focus actuator,
// stabiliser, strobe, LED, projector, module memory, time-of-flight,
// replay), which answer as without the device. Host values are checked
// before anything is written: a mode past the table, a count past the
// property set or a calibration of height 0 answers -1 with a line.
#include <string.h>

#include "camera/capture/capture_core.h"
#include "camera/capture/capture_payload.h"
#include "camera/device/block_drivers.h"
#include "camera/device/camera_link.h"
#include "camera/device/config_drv.h"
#include "camera/device/image_sensor.h"
#include "camera/device/smbus_controller.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;

constexpr const char* kSource = "CImageCaptureCoreCmd";
constexpr size_t kDefectInfoBytes = 20;

// Accepted without effect.
bool AcceptedAlone(unsigned long op) {
    switch (op) {
        case 14: case 15: case 38: case 44: case 45: case 82: case 83: case 100: case 106: case 108: case 109:
        case 111: case 112: case 113: case 114: case 115: case 116: case 122: case 128: case 129: case 135:
        case 155: case 166: case 169: case 184:
            return true;
        default:
            return false;
    }
}

// Rows whose device no driver of this build provides: focus actuator and
// stabiliser, strobe, LED and projector, module memory, time-of-flight,
// flash, replay and the multi-camera records the wrappers answer.
bool WithoutTheirDevice(unsigned long op) {
    switch (op) {
        case 11: case 12: case 13: case 59: case 101: case 105: case 110: case 117: case 125: case 126:
        case 127: case 130: case 131: case 132: case 133: case 137: case 170: case 171:
        case 33: case 34: case 35: case 37: case 39: case 79: case 80: case 81: case 123: case 139: case 140:
        case 141: case 142: case 143: case 144: case 145: case 146: case 148: case 149: case 150: case 157:
        case 158: case 159: case 173: case 174: case 175: case 176: case 177: case 178: case 180: case 181:
        case 182: case 186: case 188: case 190: case 228: case 229: case 230: case 151: case 152: case 163:
        case 192:
        case 28: case 29: case 160: case 36: case 193: case 194: case 204: case 205: case 206: case 207:
        case 208: case 210: case 212: case 97: case 179: case 218: case 220:
            return true;
        default:
            return false;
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
    if (WithoutTheirDevice(opcode)) return CmdWithoutDevice(opcode, p);
    switch (opcode) {
        case 60:
        case 61: return CmdSensorModeSet(opcode, p);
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
        case 73: mDynamicBlc[0] = Arg<uint8_t>(p, 0); return 0;
        case 74: {
            const uint8_t interval = Arg<uint8_t>(p, 1);
            mDynamicBlc[1] = Arg<uint8_t>(p, 0);
            mDynamicBlc[2] = interval < 2 ? 1 : interval > 64 ? 64 : interval;
            return 0;
        }
        case 75: mDynamicBlc[3] = Arg<uint8_t>(p, 0); return 0;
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
        case 191: case 195: case 198: case 213: case 224: {
            const uint32_t slot = opcode == 191 ? 0 : opcode == 195 ? 1 : opcode == 198 ? 2 : opcode == 213 ? 3 : 4;
            if (opcode == 213 && !mSensor) return 0;
            mStoredSwitches[slot] = opcode == 224 ? Arg<uint16_t>(p, 0) : Arg<uint8_t>(p, 0);
            return 0;
        }
        case 202: return 0;  // no SIFR stream on this build: no proxy pools to lay out
        case 211:            // stored also without a time-of-flight sensor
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
        case 192: p[kArgsAt + 8] = 1; return 0;  // no strobe holds the access back
        case 151:
        case 152:
            CLogger::Print("%s: CIC_CMD_PROJECTOR_CHANGE_OTP_PAGE - There is no device\n", Name());
            memset(p + kArgsAt + 4, 0, 4);
            p[kArgsAt + 4] = 1;
            return 0;
        case 146:
            if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: Cannot get projector temperature. Exist?\n", Name());
            return 0;
        case 186:
            if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: Cannot get power supply info. Exist?\n", Name());
            return 0;
        case 28: {  // nothing read: the reply's length says so
            if (!mSensor) CLogger::Print("%s: There is no sensor\n", Name());
            const uint64_t none = 0;
            memcpy(p + kArgsAt + 24, &none, sizeof none);
            return 0;
        }
        case 29:
            if (!mSensor) CLogger::Print("%s: There is no sensor\n", Name());
            return 0;
        case 230: memset(p + kArgsAt, 0, 4); return 0;
        default: return 0;
    }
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
    if (mCalibConfig < 0) CLogger::Print("%s: %s: Fail to match calibraiton config %ux%u\n", Name(), "CmdProcessor", c.width, c.height);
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
            if (mDbgLevel >= kDbgLevelWarning)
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
                for (uint16_t i = 0; i < n && i < kMaxCustomSettings; ++i) mSensor->CustomSettingsSet(regs[i], values[i]);
            return 0;
        }
        case 70:
            if (Arg<uint32_t>(p, 0) == 0 && mSensor) mSensor->Reset();
            return 0;
        case 71: if (mSensor) mSensor->BLCUpdateSuspend(); return 0;
        case 72: if (mSensor) mSensor->BLCUpdateResume(); return 0;
        case 85: if (mSensor) mSensor->SetBinningMode(Arg<uint32_t>(p, 0)); return 0;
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
                mSensor->StaticDefectTableGet(Arg<uint32_t>(p, 0), table, &count, Arg<uint16_t (*)[5]>(p, 24));
                if (Arg<uint8_t>(p, 32)) UpdateDPCForSIFBinning(table);  // the interface bins by 2
            } else if (info) {
                memset(info, 0, kDefectInfoBytes);
            }
            memcpy(p + kArgsAt + 16, &count, sizeof count);
            return 0;
        }
        case 51: case 55: case 56: case 58:  // no frequencies offered, none selected
            ReplyThrough<uint32_t>(p, 0, 0);
            return 0;
        case 41: case 48: case 49: case 50: case 52: case 53: case 54:
        case 57: case 64: case 65: case 66: case 67: case 68: case 78: case 138: case 156:
        case 217:
            // Their records are the stream controller's; the simulated
            // sensor has no frequencies, tables or keys to tell.
            if (!mSensor && (opcode == 64 || opcode == 65)) CLogger::Print("%s: There is no sensor\n", Name());
            return 0;
        default: *served = false; return 0;
    }
}
