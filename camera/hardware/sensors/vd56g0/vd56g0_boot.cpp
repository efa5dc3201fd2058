// The B revisions' authenticated boot: clock block, certificate, patch and
// final block (built in, or the host's for a provisioned part), the key
// exchange and the stream nonce. Every wait is a bounded poll.
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"
#include "camera/hardware/sensors/vd56g0/vd56g0_nvm.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace vd56g0 {
extern const uint8_t kDefaultHostKey[CImageSensorVD56G0::kKeyBytes];
extern const uint8_t kDefaultKdf[CImageSensorVD56G0::kKdfBytes];
}  // namespace vd56g0

namespace {
constexpr uint16_t kRomVersion = 0x0026, kSensorKey = 0x0037, kSystemStatus = 0x00A7, kBootStatus = 0x00A8,
                   kBootStatusLow = 0x00A9, kState = 0x00AC, kKeyStatus = 0x00B8, kBootCmd = 0x0100,
                   kStreamCmd = 0x0102, kNvmRevision = 0x04AC, kNonce = 0x0722, kHostKey = 0x072A, kKdfInput = 0x0762,
                   kKcv = 0x07EC;
constexpr uint8_t kStateHalted = 0xFF, kStateClocked = 4, kStateStandby = 7, kStateStreaming = 8;
constexpr uint8_t kCmdStandby = 0x80, kCmdHostKey = 0x40, kCmdKeyStart = 0x10, kCmdKeyRead = 0x20;
constexpr uint8_t kStreamNonce = 0x10, kStreamSecure = 4, kStreamPlain = 2;
constexpr uint8_t kTerminator[3] = {0x04, 0x08, 0x10};  // certificate, patch, final
const char* const kSource = "drivers/SENSOR/VD56G0/CImageSensorVD56G0B0";

bool bRevision(CImageSensorVD56G0::eRevision r) { return r >= CImageSensorVD56G0::eB0; }

}  // namespace

bool CImageSensorVD56G0::WaitForState(uint16_t reg, uint8_t value, uint8_t mask, uint32_t tries, uint8_t* out) {
    uint8_t b = 0;
    for (uint32_t i = 0; i < tries; ++i) {
        if (i) ZIV_scheduler_pause(1000);
        if (ReadBytes(reg, &b, 1) != 0) {
            if (out) *out = b;
            return false;
        }
        if (mDebugMask & 0x8000) CLogger::Print("VD56G0 %04x State: %02x @%llu uS\n", reg, b, IspTimeCodeGet() / 6);
        if ((b & mask) == value) {
            if (out) *out = b;
            return true;
        }
    }
    if (out) *out = b;
    return false;
}

uint32_t CImageSensorVD56G0::SensorClockInit() {
    mSensorKeyRead = false;
    mAuthStreaming = false;
    if (!WaitForState(kSystemStatus, 1, 1, 20)) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(kSource, "sensor not up!\n");
        return 0;
    }
    const sBlocks b = BuiltInBlocks(eB0, 0);
    sendSensorConfig(b.count[0], b.list[0]);
    return 1;
}

uint32_t CImageSensorVD56G0::Preboot() {
    if (!bRevision(mRevision)) return mRevision == eA0 ? 0xA000 : 0xA400;
    uint8_t state = 0;
    if (ReadBytes(kState, &state, 1) == 0 && state < 2) SensorClockInit();
    uint8_t last = 0;
    if (!WaitForState(kState, 4, 4, 50, &last)) {
        CLogger::Print("sensor not ready! %x\n", last);
        return 0;
    }
    uint8_t status = 0, rom = 0;
    if (ReadBytes(kSystemStatus, &status, 1) || ReadBytes(kRomVersion, &rom, 1)) return 0;
    return uint32_t{rom} << 8 | status;
}

uint16_t CImageSensorVD56G0::QueryBootStatus(uint32_t) {
    uint8_t b[2] = {};
    if (ReadBytes(kBootStatus, b, 2) != 0) {
        CLogger::Print("QueryBootStatus fail!\n");
        return 0;
    }
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

void CImageSensorVD56G0::BootSeqLoad() {
    uint8_t rom = static_cast<uint8_t>(mChipStatus >> 8 & 0x7F);
    if (mRevision == eBA) {
        if (mBlocks.list[1]) return;
        uint8_t r = 0;
        if (ReadBytes(kRomVersion, &r, 1) != 0) {
            CLogger::Print("%s BootSeqLoad fail!\n", Name());
            r = 0;
        }
        rom = r;
    }
    const sBlocks b = BuiltInBlocks(mRevision, rom);
    for (int i = 0; i < 3; ++i) {
        mBlocks.list[i] = b.list[i];
        mBlocks.count[i] = b.count[i];
    }
    if (mRevision != eB0) {
        mBlocks.list[3] = b.list[3];
        mBlocks.count[3] = b.count[3];
    }
}

uint32_t CImageSensorVD56G0::BootFailed(uint32_t flags) {
    CLogger::Print("VD56G0 boot up(%u) failed. %x\n", mBootCount, flags);
    if (CPowerSupply::instance) CPowerSupply::instance->SpecialFn(2780, 0, 0, 0);
    if (!(flags & kBootReadKey)) StatusRegistersDump();
    return 0;
}

uint32_t CImageSensorVD56G0::BootSequence(uint32_t flags) {
    if (!bRevision(mRevision)) return 0;
    IspTracePoint(ktrace::kSensorBootStart);
    if (mBus && mBus->GenerationHook()) return 1;
    ruzMutexGet(&mBootLock);
    // Every way out below gives the lock back, the failures too.
    auto fail = [&]() {
        BootLockRelease();
        return BootFailed(flags);
    };
    if (mChipStatus == 0) {
        const uint32_t t = Preboot();
        mChipStatus = uint32_t{mRevisionWord} << 20 | (t & 0xFFFFF);
        CLogger::Print("VD56G0 chip status: %08x %s\n", mChipStatus, (t & 8) ? "provisioned" : "non-provisioned");
    }
    ++mBootCount;
    CLogger::Print("VD56G0 %s(%u) started %x %llu\n", "BootSequence", mBootCount, flags, IspTimeCodeGet() / 6);
    uint8_t state = 0;
    if (ReadBytes(kState, &state, 1) != 0) return fail();
    if (mDebugMask & 0x4000) CLogger::Print("VD56G0 state 0x%x = %02x\n", kState, state);
    if (state == kStateHalted) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(kSource, "Sensor in Halt state! A power cycle is needed.\n");
        return fail();
    }
    if (state >= kStateStandby) {
        mBooted = true;
        CLogger::Print("Torvic already boot up.\n");
        BootLockRelease();
        CLogger::Print("VD56G0 %s boot up(%u). %x %d\n", "successfully", mBootCount, flags, mBooted ? 1 : 0);
        return 1;
    }
    if (!mHostBuffer) {
        if (Provisioned()) return fail();
        BootSeqLoad();
    } else if (!Provisioned() && mDbgLevel >= kDbgLevelWarning) {
        CLogger::Error("WRN: ", kSource, __LINE__, "attempt to secure boot a non-provisioned sensor!!!\n");
    }
    if (!WaitForState(kSystemStatus, 1, 1, 20)) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(kSource, "system not up!\n");
        return fail();
    }
    if (state <= 3 && mBlocks.list[0]) {
        mSensorKeyRead = false;
        mAuthStreaming = false;
        sendSensorConfig(mBlocks.count[0], mBlocks.list[0]);
        if (!WaitForState(kState, kStateClocked, 0xFF, 20)) {
            CLogger::Print("VD56G0_Bx_DEV_0_clock_config time out\n");
            return fail();
        }
    }
    if ((QueryBootStatus(1) & 6) != 6 && mBlocks.list[1]) {
        sendSensorConfig(mBlocks.count[1], mBlocks.list[1]);
        if (!WaitForState(kBootStatusLow, 2, 2, 100)) {
            CLogger::Print("VD56G0_Bx_DEV_0_patch_header time out\n");
            return fail();
        }
    }
    if ((QueryBootStatus(2) & 0x7B7E) != 0x7B7E && mBlocks.list[2]) {
        sendSensorConfig(mBlocks.count[2], mBlocks.list[2]);
        if (!WaitForState(kBootStatus, 0x40, 0x40, 100)) {
            CLogger::Print("VD56G0_Bx_DEV_0_patch_header time out\n");
            return fail();
        }
    }
    QueryBootStatus(3);
    if (mBlocks.list[3] && mBlocks.count[3]) sendSensorConfig(mBlocks.count[3], mBlocks.list[3]);
    if (!(flags & kBootNoHostKey)) {
        mAuthStreaming = false;
        if (PublicKeyExchange(flags) != 0) return fail();
    }
    if (!(flags & kBootPartial)) {
        WriteByte(kBootCmd, kCmdStandby);
        if (!WaitForState(kState, kStateStandby, 0xFF, 45)) {
            CLogger::Print("VD56G0_Bx_VT_patch time out\n");
            uint8_t s = 0;
            ReadBytes(kState, &s, 1);
            CLogger::Print("sensorStatus %d\n", s);
            return fail();
        }
        ReadBytes(kNvmRevision, &mNvmRevision, 1);
        ReadBytes(kKcv, mKcv, 3);
        IspTracePoint(ktrace::kSensorBootDone);
        mBooted = true;
    }
    BootLockRelease();
    CLogger::Print("VD56G0 %s boot up(%u). %x %d\n", (flags & kBootPartial) ? "partially" : "successfully", mBootCount,
                   flags, mBooted ? 1 : 0);
    return 1;
}

uint32_t CImageSensorVD56G0::Boot() {
    mBooted = false;
    return BootSequence(kBootPartial | kBootNoHostKey);
}

// ---- the host's boot sequence

uint32_t CImageSensorVD56G0::SecureBootSeqSet(const void* sequence, uint32_t length) {
    if (!bRevision(mRevision) || !sequence) return 1;
    if (mHostBuffer) {
        CLogger::Print("boot sequence already uploaded.\n");
        return 1;
    }
    vd56g0::sHostBlocks h{};
    if (!vd56g0::HostSequenceParse(sequence, length, kBootCmd, kTerminator, Name(), &h)) return 1;
    BootSeqLoad();
    mHostBuffer = h.buffer;
    for (int s = 0; s < 3; ++s) {
        mBlocks.list[s + 1] = h.list[s];
        mBlocks.count[s + 1] = h.count[s];
    }
    mHostTotal = mBlocks.count[0] + h.total;
    return 0;
}

// ---- keys

void CImageSensorVD56G0::KDF_HMACBoot() {
    sSensorRegister e[kKdfBytes];
    bool zero = true;
    for (uint32_t i = 0; i < 8 && i < mHostKeys.kdfLength; ++i) zero = zero && mHostKeys.kdf[i] == 0;
    for (uint32_t i = 0; i < kKdfBytes; ++i) {
        uint8_t v = 0xFF;
        if (mHostKeys.kdfLength && !zero) {
            if (i < mHostKeys.kdfLength) v = mHostKeys.kdf[i];
        } else if (!mHostKeys.kdfLength) {
            v = vd56g0::kDefaultKdf[i];
        }
        e[i] = {static_cast<uint16_t>(kKdfInput + i), v};
    }
    sendSensorConfig(kKdfBytes, e);
}

uint32_t CImageSensorVD56G0::PublicKeyExchange(uint32_t flags) {
    if ((flags & kBootReadKey) && Provisioned()) {
        WriteByte(kBootCmd, kCmdKeyStart);
        WriteByte(kBootCmd, kCmdKeyRead);
        const bool ready = mRevision == eBA || WaitForState(kKeyStatus, 4, 4, 100);
        if (!ready) {
            CLogger::Print("Wait for sensor public keys time out\n");
        } else if (ReadBytes(kSensorKey, mSensorKey, kKeyBytes) != 0) {
            CLogger::Print("PublicKey Read fail!\n");
            if (mRevision == eBA) mSensorKeyRead = true;
        } else {
            mSensorKeyRead = true;
        }
    }
    if (flags & kBootNoHostKey) return 0;
    KDF_HMACBoot();
    if (mAuthStreaming || !Provisioned()) return 0;
    if (mRevision == eBA && !mHostKeys.keyPresent) return 0;
    sSensorRegister e[kKeyBytes + 1];
    const uint8_t* key = mHostKeys.keyPresent ? mHostKeys.key : vd56g0::kDefaultHostKey;
    for (uint32_t i = 0; i < kKeyBytes; ++i) e[i] = {static_cast<uint16_t>(kHostKey + i), key[i]};
    e[kKeyBytes] = {kBootCmd, kCmdHostKey};
    sendSensorConfig(kKeyBytes + 1, e);
    if (!WaitForState(kKeyStatus, 0x10, 0x10, mRevision == eBA ? 100 : 10)) {
        CLogger::Print("Wait for host public keys time out\n");
        return 1;
    }
    if (!WaitForState(kBootStatusLow, 0x10, 0x10, 100)) {
        CLogger::Print("Wait for EPOCH time out\n");
        return 1;
    }
    mAuthStreaming = mHostKeys.keyPresent;
    return 0;
}

uint32_t CImageSensorVD56G0::PublicKeySet(const uint8_t* key, uint32_t keyLength, uint64_t nonce) {
    return PublicKeySet(key, keyLength, nonce, nullptr, 0);
}

uint32_t CImageSensorVD56G0::PublicKeySet(const uint8_t* key, uint32_t keyLength, uint64_t nonce, const uint8_t* data,
                                          uint32_t dataLength) {
    return mHostKeys.Set(Name(), key, keyLength, nonce, data, dataLength);
}

uint32_t CImageSensorVD56G0::PublicKeyGet(uint8_t* key, uint32_t capacity, uint8_t* status, uint32_t statusLength) {
    if (capacity < kKeyBytes || !key || !Provisioned()) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kSource, __LINE__, "PublicKeyGet: Not Available. %d\n", capacity);
        return 0;
    }
    if (!mSensorKeyRead) {
        CLogger::Print("%s %s reading ...\n", Name(), "PublicKeyGet");
        ZIV_scheduler_pause(5000);
        if (BootSequence(kBootReadKey) == 0) return 0;
    }
    memcpy(key, mSensorKey, kKeyBytes);
    if (!status) return kKeyBytes;
    memset(status, 0, statusLength);
    const bool allFF = mNvmRevision == 0xFF && mKcv[0] == 0xFF && mKcv[1] == 0xFF && mKcv[2] == 0xFF;
    const bool all00 = mNvmRevision == 0 && mKcv[0] == 0 && mKcv[1] == 0 && mKcv[2] == 0;
    if (!allFF && !all00 && statusLength >= 8) {
        status[3] = mNvmRevision;
        status[5] = mKcv[2];
        status[6] = mKcv[1];
        status[7] = mKcv[0];
        return kKeyBytes;
    }
    CLogger::Print("PublicKeyGet: Invalid nvm rev & kcv status. %x %x %x %x\n", mNvmRevision, mKcv[0], mKcv[1],
                   mKcv[2]);
    return 0;
}

uint32_t CImageSensorVD56G0::EmbeddedDataSet(uint32_t type, const void* data, uint32_t length) {
    if (bRevision(mRevision)) mHostKeys.EmbeddedDataTake(type, data, length);
    return 1;
}

uint32_t CImageSensorVD56G0::SecureStreamingStart() {
    uint8_t state = 0;
    ReadBytes(kState, &state, 1);
    if (state != kStateStandby && state != kStateStreaming && mDbgLevel >= kDbgLevelError)
        RUZ_ERR(kSource, "SecureStreamingStart: Unexpected sensor state %x\n", state);
    if (state == kStateStreaming) {
        CLogger::Print("VD56G0 is streaming\n");
        if (!WaitForState(kState, kStateStandby, 0xFF, 50)) {
            ReadBytes(kState, &state, 1);
            CLogger::Print("Wait for streaming off time out %x\n", state);
        }
    }
    sSensorRegister e[9];
    for (uint32_t i = 0; i < 8; ++i)
        e[i] = {static_cast<uint16_t>(kNonce + i),
                mHostKeys.nonce ? static_cast<uint8_t>(mHostKeys.nonce >> (56 - 8 * i)) : uint8_t{0xFF}};
    e[8] = {kStreamCmd, kStreamNonce};
    sendSensorConfig(9, e);
    uint8_t cmd = 0;
    if (WaitForState(kStreamCmd, 0, kStreamNonce, 20, &cmd)) {
        CLogger::Print("VD56G0 %c streaming on @%llu\n", 'S', IspTimeCodeGet() / 6);
        return mBus ? mBus->Write(mAddress, kStreamCmd, kStreamSecure, kSMBDefaultTimeout) : 1;
    }
    CLogger::Print("Wait for nonce update time out %x\n", cmd);
    CLogger::Print("VD56G0 %c streaming on @%llu\n", 'N', IspTimeCodeGet() / 6);
    return mBus ? mBus->Write(mAddress, kStreamCmd, kStreamPlain, kSMBDefaultTimeout) : 1;
}
