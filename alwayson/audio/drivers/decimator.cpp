/*
 * Validates and programs the decimator, its input multiplexer and the PDM controller.
 * Configurations are checked before they are stored, and the configure hooks then pack the stored
 * fields into register words, stopping at the first failed write. The decimator's configuration
 * holds pointers, so the filter and channel blocks must stay alive and unchanged for as long as it
 * is set. Starting, stopping and resetting the PDM controller also wait for the hardware to
 * confirm.
 */
#include "alwayson/audio/drivers/decimator.h"

#include <string.h>

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

bool DecimatorZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (size < sizeof(DecimatorConfig)) return false;
    DecimatorConfig c;
    // Copies the struct out because config is an untyped pointer that need not be aligned for it.
    // The blocks it points to are not copied.
    memcpy(&c, config, sizeof c);
    if (!c.filterConfig || !c.channelConfig) return false;
    for (int i = 0; i < 3; i++) {
        // A zero ratio must be refused: the total is the product of all three, and the rate
        // register takes that product minus 1.
        uint8_t ratio = c.filterConfig->ratios[i];
        if (ratio == 0 || ratio > kMaxRatio || c.filterConfig->filterLengths[i] > kMaxFilterLength) return false;
    }
    // The coefficients are read from the filter block: never past it.
    return c.filterConfig->coefficientCount <= kMaxCoefficients;
}

// The total is the product of the three stages, so ratios 4, 3 and 2 give 24. It needs a set
// configuration, since filterConfig is null before that.
uint32_t DecimatorZ5540::getDecimatorRatio(uint64_t& ratio) {
    GuardLock guard(lock());
    if (!isConfigSet()) return DRV_COND("isConfigSet()", kBadArgument);
    const uint8_t* r = mConfig.filterConfig->ratios;
    ratio = uint64_t(r[0]) * r[1] * r[2];
    return kOk;
}

uint32_t DecimatorZ5540::_performConfigure() {
    const DecimatorFilterConfig& f = *mConfig.filterConfig;
    const DecimatorChannelConfig& ch = *mConfig.channelConfig;
    uint32_t status = mRegs.write(kForceClockGating, 0x1111);
    if (status)
        return DRV_EXPR("mDecimator.writeReg<uint32_t>(DECIMATOR_REGS_BLK_FORCE_CLK_GATING_OFFSET, 0x1111)", status);
    status = mRegs.write(kPolarityPhase, (ch.negPolarity & 1u) | (ch.phase & 1u) << 4);
    if (status) return DRV_EXPR("mDecimator.writeReg<uint32_t>(DECIMATOR_REGS_BLK_DIN_POL_PHS_OFFSET, polPhs)", status);
    uint32_t r0 = f.ratios[0], r1 = f.ratios[1], r2 = f.ratios[2];
    // Packs the stage ratios from bits 10, 16 and 22, and the total ratio minus 1 into the low
    // bits. Ratios 4, 3 and 2 give 0x831017, where the final 0x17 is 24 - 1.
    uint32_t rate = (r0 & 63) << 10 | (r1 & 63) << 16 | (r2 & 63) << 22 | ((r0 * r1 * r2 - 1) & 0x3FF);
    status = mRegs.write(kRate, rate);
    if (status)
        return DRV_EXPR("mDecimator.writeReg<uint32_t>(DECIMATOR_REGS_BLK_DECIMATOR_RATE_OFFSET, rate)", status);
    // One length per byte, seven bits each: the first stage in the lowest byte, the third from bit
    // 16.
    uint32_t lengths =
        (f.filterLengths[0] & 127u) | (f.filterLengths[1] & 127u) << 8 | (f.filterLengths[2] & 127u) << 16;
    status = mRegs.write(kFiltersLength, lengths);
    if (status) return DRV_EXPR("mDecimator.writeReg<uint32_t>(DECIMATOR_REGS_BLK_FILTERS_LENGTH_OFFSET, len)", status);
    // The coefficients are expected right behind the struct in memory, so the caller must allocate
    // both as one block with coefficientCount 32-bit words at the end.
    const uint8_t* words = reinterpret_cast<const uint8_t*>(&f) + sizeof f;
    for (uint32_t i = 0; i < f.coefficientCount; i++) {
        uint32_t word;
        memcpy(&word, words + 4 * i, 4);
        status = mRegs.write(kCoefficients + 4 * i, word);
        if (status)
            return DRV_EXPR("mDecimator._transferData(config, DECIMATOR_REGS_BLK_COEF_SRAM_OFFSET, ...)", status);
    }
    return kOk;
}

uint32_t DecimatorZ5540::_performEnable(bool enable, bool*) {
    // Disabling writes no register; only enabling has work to do, raising the status clear bit and
    // lowering it again.
    if (!enable) return kOk;
    uint32_t status = mRegs.write(kStatusClear, 1);
    if (status == kOk) status = mRegs.write(kStatusClear, 0);
    if (status) return DRV_EXPR("mDecimator.writeReg<uint32_t>(DECIMATOR_REGS_BLK_STATUS_CLR_OFFSET, ...)", status);
    return kOk;
}

bool DecimatorMuxZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    return size >= 1 && *static_cast<const uint8_t*>(config) < kMicrophones;
}

uint32_t DecimatorMuxZ5540::_performConfigure() {
    // The last character of the id is the decimator's digit and selects a four-bit slot. An id
    // ending in '2' gives index 2 and mask 0x700, so microphone 3 is written as 0x300. Digits
    // above 7 would shift past the word.
    uint32_t index = uint32_t(id() & 0xFF) - '0';
    uint32_t mask = 7u << (4 * index), value = uint32_t(mConfig) << (4 * index);
    uint32_t status = mRegs.changeBits(kInputControl, mask, value);
    if (status)
        return DRV_EXPR(
            "mSocBusHandler.changeRegBits<uint32_t>(RADEZ_GLOBAL_RADEZ_AUDIO_CFG_LPD_INPUT_CTL_OFFSET, mask, "
            "pdmMicNum)",
            status);
    return kOk;
}

bool PDMCZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (size < sizeof(PdmControllerConfig)) return false;
    PdmControllerConfig c;
    memcpy(&c, config, sizeof c);
    if (c.numBitsShift > 31 || (c.burstSize != 1 && c.burstSize != 2 && c.burstSize != 4)) return false;
    uint32_t capabilities = 0;
    // Validation itself reads the hardware, so the controller's registers must be reachable by
    // then; a failed read makes the configuration invalid.
    if (mRegs.read(kCapabilities, capabilities) != kOk) return false;
    uint32_t channels = (capabilities >> 16) & 0xFF;
    // With 4 channels, mask 0x0F shifts to 0 and passes, while 0x10 leaves 1 and fails. Counts
    // above 31 skip the shift, which would be undefined at 32 or more for a 32-bit value.
    return channels > 31 || (c.channelMask >> channels) == 0;
}

uint32_t PDMCZ5540::_performConfigure() {
    const PdmControllerConfig& c = mConfig;
    // Channel 0 sits at bit 4, so channelMask 0x3 is written as 0x30; bits outside the 16 channel
    // enables keep their values.
    uint32_t status = mRegs.changeBits(kConfig, 0xFFFFu << 4, (c.channelMask & 0xFFFF) << 4);
    if (status)
        return DRV_EXPR("mPDMC.changeRegBits<uint32_t>(PDMC_BLK_CFG_OFFSET, PDMC_BLK_CFG_CHANNELS_EN_UMASK, mask)",
                        status);
    status = mRegs.write(kFifoShift, uint32_t(c.numBitsShift) << 8);
    if (status) return DRV_EXPR("mPDMC.writeReg<uint32_t>(PDMC_BLK_FIFOSHIFT_OFFSET, shift)", status);
    status = mRegs.write(kRxConfig, 0x22);
    if (status)
        return DRV_EXPR(
            "mPDMC.writeReg<uint32_t>(PDMC_BLK_RXCFG_OFFSET, (PDMC_BLK_RXCFG_RX_AUTO_RESTART_INSRT(1) | "
            "PDMC_BLK_RXCFG_DMA_EN_INSRT(1)))",
            status);
    // Holds the burst size in the low bits and the burst size minus 1 from bit 16: a burst of 4
    // gives 0x30004.
    status = mRegs.write(kRxFifoConfig, uint32_t(c.burstSize) | ((uint32_t(c.burstSize) - 1) & 0x1FF) << 16);
    if (status) return DRV_EXPR("mPDMC.writeReg<uint32_t>(PDMC_BLK_RXFIFOCFG_OFFSET, watermarks)", status);
    status = mRegs.write(kIrqMask, 0x38);
    if (status) return DRV_EXPR("mPDMC.writeReg<uint32_t>(PDMC_BLK_IRQ_MASK_OFFSET, 0x38)", status);
    return kOk;
}

uint32_t PDMCZ5540::_performEnable(bool enable, bool*) {
    uint32_t status = mRegs.changeBits(kSyncMca, 1u << 16 | 7u, 0);
    // Both bits are in the mask, so setting one clears the other and a start never leaves an
    // earlier stop request standing.
    if (status == kOk) status = mRegs.changeBits(kConfig, kStart | kStop, enable ? kStart : kStop);
    if (status) return DRV_EXPR("mPDMC.changeRegBits<uint32_t>(PDMC_BLK_CFG_OFFSET, ...)", status);
    // Waits until the receiver reports the requested state, so a kOk return means it has really
    // started or stopped.
    status = mRegs.pollForValue(kStatus, kRxRunning, enable ? kRxRunning : 0);
    if (status) return DRV_EXPR("mPDMC.pollForValue<uint32_t>(PDMC_BLK_STATUS_OFFSET, RX_RUNNING, ...)", status);
    return kOk;
}

// Flushes the receive FIFO first, then resets the block. Each request bit is polled until it reads
// 0, so the reset is not issued while the flush is still under way.
uint32_t PDMCZ5540::_performReset() {
    uint32_t status = mRegs.write(kFifoControl, kFlushRx);
    if (status == kOk) status = mRegs.pollForValue(kFifoControl, kFlushRx, 0);
    if (status) return DRV_EXPR("mPDMC.pollForValue<uint32_t>(PDMC_BLK_FIFOCTL_OFFSET, FLUSH_RX_FIFO, 0)", status);
    status = mRegs.write(kSoftReset, 1);
    if (status == kOk) status = mRegs.pollForValue(kSoftReset, 1, 0);
    if (status) return DRV_EXPR("mPDMC.pollForValue<uint32_t>(PDMC_BLK_SW_RESET_OFFSET, FLD, 0)", status);
    return kOk;
}

uint32_t PDMCZ5540::enableClock(bool) {
    GuardLock guard(lock());
    return kOk;
}

}  // namespace af
