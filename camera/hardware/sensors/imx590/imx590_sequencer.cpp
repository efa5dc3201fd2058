// The IMX590's per-frame operations outside its banks: the manual frame
// trigger, the transmit-bank sequence and counter, the bus cut-off
// watchdog, pausing the output and the VT-PLL multiplier.
#include <string.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx590/image_sensor_imx590.h"
#include "framework/log/logger.h"

namespace {

constexpr uint16_t kStandbyReg = 0x0022, kForceCutoff = 0x0070, kVtPll = 0x0122, kTbcConfig = 0x01C8, kTbcSeq = 0x01CC,
                   kTbcCount = 0x01D1, kFrameTrigger = 0x01F8, kOutputEnable = 0x4004, kCutoffTimeout = 0xD2A0,
                   kCutoffEnable = 0xD2A2, kCutoffStrobe = 0xD2A3, kFreeRun = 0xD2A4, kVtApply = 0xD217;
constexpr uint8_t kSeqReset[5] = {4, 4, 4, 4, 0};
// One cache for the whole program, not one per sensor object. It has to match what the sensor
// holds: without the reset after power-on, TofTbcSeqSet would skip a sequence the sensor has lost.
uint8_t gTbcSeqCache[5] = {4, 4, 4, 4, 0};

}  // namespace

// Fires one frame by hand and uses the transmit-bank counter to see whether it was taken. During
// the DNL self-test it reports success without triggering.
uint32_t CImageSensorIMX590::TriggerManualSync() {
    if (!mPowered) return 1;
    if (mDnlBist) return 0;
    if (!mBus) return 1;
    mBus->EnqueueQuickWrite(mAddress, kFrameTrigger, 2, 1, 1, kSMBDefaultTimeout);
    if (uint32_t err = mBus->Trigger(false, static_cast<eDeviceI2CUpdateType>(0), nullptr, nullptr, kSMBDefaultTimeout))
        return err;
    // A counter of 0 after the trigger means that no frame started.
    if (TofReadTbcCnt() == 0) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "drivers/SENSOR/IMX590/CImageSensorIMX590", __LINE__, "FSync trigger was missed");
        return 1;
    }
    return 0;
}

// The caller must supply at least five readable bytes; a null pointer is accepted and does
// nothing.
uint32_t CImageSensorIMX590::TofTbcSeqSet(const void* sequence) {
    if (!sequence) return 0;
    uint8_t seq[5];
    memcpy(seq, sequence, sizeof seq);
    // An unchanged sequence costs no bus traffic, so this can be called for each frame.
    if (memcmp(seq, gTbcSeqCache, sizeof seq) == 0) return 0;
    memcpy(gTbcSeqCache, seq, sizeof seq);
    const uint8_t sub[2] = {kTbcSeq >> 8, kTbcSeq & 0xFF};
    if (mBus) mBus->Write(mAddress, sub, 2, seq, sizeof seq, kSMBDefaultTimeout);
    return 0;
}

// The two bytes go to neighbouring registers, 0x01C8 and 0x01C9, as separate writes.
uint32_t CImageSensorIMX590::TofTbcConfigSet(uint8_t a, uint8_t b) {
    WriteByte(kTbcConfig, a);
    WriteByte(kTbcConfig + 1, b);
    return 0;
}

uint32_t CImageSensorIMX590::TofReadTbcCnt() {
    uint8_t n = 0;
    ReadBytes(kTbcCount, &n, 1);
    return n;
}

void CImageSensorIMX590::TofEnableI2CCutoffDetection() { WriteByte(kCutoffEnable, 1); }

// Returns 0 when no cut-off was seen, 4 when one was, or the bus error if the flag could not be
// read.
uint32_t CImageSensorIMX590::TofI2CCutoffDetectionVerify() {
    // The strobe comes before the read of the timeout flag.
    WriteByte(kCutoffStrobe, 1);
    uint8_t t = 0;
    if (uint32_t err = ReadBytes(kCutoffTimeout, &t, 1)) {
        CLogger::Print("Error reading from TIMEOUT_I2C_CUTOFF (0x%x)\n", err);
        return err;
    }
    if (t == 0) return 0;
    CLogger::Print("TIMEOUT_I2C_CUTOFF == 1\n");
    // Clears the flag so that the next call reports only a new cut-off.
    WriteByte(kCutoffTimeout, 0);
    return 4;
}

uint32_t CImageSensorIMX590::TofForceI2CCutoff() {
    const uint32_t n = TofReadTbcCnt();
    if (n) CLogger::Print("Can't set force I2C cutoff, TBCCNT != 0 (%u)", n);
    WriteByte(kForceCutoff, 1);
    return n != 0;
}

// Resuming undoes the pause in reverse order: standby goes on before the output is disabled, and
// the output is enabled again before standby is lifted.
void CImageSensorIMX590::TofPauseStreaming(bool pause) {
    if (!mPowered) return;
    if (pause) {
        WriteByte(kStandbyReg, 1);
        WriteByte(kOutputEnable, 0);
    } else {
        WriteByte(kOutputEnable, 1);
        WriteByte(kStandbyReg, 0);
    }
}

void CImageSensorIMX590::TofPllVtMpySet(uint16_t multiplier, bool apply) {
    // Stored even when not applied, so op 8 of SpecialFn answers the last requested multiplier,
    // not necessarily the one in the register.
    mVtPllMultiplier = multiplier;
    if (!apply) return;
    WriteWord(kVtPll, multiplier);
    // The apply strobe is needed only for a running sensor; a stopped one just gets the new value.
    if (mStreaming) WriteByte(kVtApply, 1);
}

void CImageSensorIMX590::TofSetFreeRun(bool on) { WriteByte(kFreeRun, on ? 1 : 0); }

// Power-on forgets the sequence the sensor held.
void Imx590SequenceCacheReset() { memcpy(gTbcSeqCache, kSeqReset, sizeof gTbcSeqCache); }
